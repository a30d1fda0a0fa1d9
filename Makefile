# SPDX-License-Identifier: Apache-2.0
# Thin wrapper over the CMake presets (CMakePresets.json).
#   make demo     install what is missing, build (release), run the demo
#   make check    install what is missing, build (release), run every test
#   make bench    build and run the benchmarks
#   make bench-targets  only the benchmarks of the speed targets, and their table
#   make install  install into PREFIX (default /usr/local), honouring DESTDIR
#   make package  Debian packages of the release build, in build/packages
#   make sanitize every test under AddressSanitizer and UBSan
#   make fuzz     build the libFuzzer targets
#   make format   apply .clang-format to every C and C++ file
#   make python   build the Python package in place (python/tamo)
#   make fresh-check  make demo and make check on a new minimal Debian, as root and as a user (needs root)

MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

.PHONY: all deps demo check bench bench-targets install package sanitize fuzz format clean release python

all: release

deps:
	@scripts/install-deps

release: deps
	$(CMAKE) --preset release >/dev/null
	$(CMAKE) --build --preset release -j $(JOBS)

demo: release
	@scripts/demo build/release

check: release
	ctest --preset release -j $(JOBS)

# Medians of interleaved repetitions: the machine may be shared and noisy.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
	--benchmark_report_aggregates_only=true
bench: release
	build/release/bench/tamo_bench $(BENCH_ARGS)

# The speed targets' benchmarks alone (a few minutes), on one core when
# taskset is there: ours beside FFTW in one process, as ratios.
TARGETS_FILTER = ^(ostilLib_realft/512|fftwf_r2c/512|fft32x16/(256|1024|4096)|fftwf_dft/(256|1024|4096)|BM_ExtractFeature|BM_ExtractFeatureBlocks/50|ostilLib_realft_avx2/512|BM_ExtractFeatureBlocks_avx2/(1|50))$$
bench-targets: release
	$(if $(shell command -v taskset),taskset -c $$(($(JOBS) - 1))) build/release/bench/tamo_bench \
		--benchmark_filter='$(TARGETS_FILTER)' $(BENCH_ARGS) --benchmark_repetitions=9

install: release
	DESTDIR="$(DESTDIR)" $(CMAKE) --install build/release --prefix "$(PREFIX)"

package: release
	cpack --config build/release/CPackConfig.cmake -B build/packages
	@ls -l build/packages/*.deb

sanitize: deps
	$(CMAKE) --preset sanitize >/dev/null
	$(CMAKE) --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

fuzz: deps
	$(CMAKE) --preset fuzz >/dev/null
	$(CMAKE) --build --preset fuzz -j $(JOBS)

python: release
	$(CMAKE) --build --preset release --target tamo_python -j $(JOBS)
	cp build/release/python/tamo/_core*.so python/tamo/

.PHONY: fresh-check
fresh-check:
	scripts/fresh-system-check $(if $(filter command line,$(origin JOBS)),--jobs $(JOBS))

format:
	git ls-files '*.cpp' '*.hpp' '*.h' '*.c' '*.inc' | xargs clang-format -i

clean:
	rm -rf build
