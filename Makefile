# SPDX-License-Identifier: Apache-2.0
# Thin wrapper over the CMake presets (CMakePresets.json).
#   make demo     install what the build needs, build (release), run the demo
#   make check    install what the tests need too, build (release), run every test
#   make bench    build and run the benchmarks
#   make bench-targets  only the benchmarks of the speed targets, and their table
#   make bench-arm  instructions per feature frame on emulated Cortex-M4, M7, M33, M55 and AArch64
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

.PHONY: all deps deps-build build demo check bench bench-targets bench-arm install package sanitize fuzz format clean release python

all: release

# Two sets of Debian packages (scripts/install-deps): the build set for the
# library, the tools and the demo; the check set adds the test frameworks,
# peers, services and emulators.
deps-build:
	@scripts/install-deps build

deps:
	@scripts/install-deps check

# The library and the tools. A first configure leaves out the tests, the
# benchmarks and the Python package, which need the check set; a build tree
# that has them keeps them.
LEAN = -DTAMO_BUILD_TESTS=OFF -DTAMO_BUILD_BENCH=OFF -DTAMO_BUILD_PYTHON=OFF
FULL = -DTAMO_BUILD_TESTS=ON -DTAMO_BUILD_BENCH=ON -DTAMO_BUILD_PYTHON=ON

build: deps-build
	@[ -f build/release/CMakeCache.txt ] || $(CMAKE) --preset release $(LEAN) >/dev/null
	$(CMAKE) --build --preset release -j $(JOBS)

release: deps
	$(CMAKE) --preset release $(FULL) >/dev/null
	$(CMAKE) --build --preset release -j $(JOBS)

demo: build
	@scripts/demo build/release

# ctest over preset $(1), then one line per skipped test with its reason;
# ctest's status is the result.
define run_tests
	@rm -f build/$(1)/Testing/results.xml
	@rc=0; ctest --preset $(1) -j $(JOBS) --output-junit "$(CURDIR)/build/$(1)/Testing/results.xml" \
		--test-output-size-passed 1048576 || rc=$$?; \
	python3 tests/skipped.py build/$(1)/Testing/results.xml || true; exit $$rc
endef

check: release
	$(call run_tests,release)

# Medians of interleaved repetitions: the machine may be shared and noisy.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
	--benchmark_report_aggregates_only=true
bench: release
	build/release/bench/tamo_bench $(BENCH_ARGS)

# The speed targets' benchmarks alone (a few minutes), on one core when
# taskset is there: ours beside FFTW in one process, as ratios.
TARGETS_FILTER = ^(ostilLib_realft/512|fftwf_r2c/512|fft32x16/(256|1024|4096)|fftwf_dft/(256|1024|4096)|BM_ExtractFeature|BM_ExtractFeatureBlocks/50|ostilLib_realft_avx2/512|fft32x16_avx2/(256|1024|4096)|BM_ExtractFeatureBlocks_avx2/(1|50))$$
bench-targets: release
	$(if $(shell command -v taskset),taskset -c $$(($(JOBS) - 1))) build/release/bench/tamo_bench \
		--benchmark_filter='$(TARGETS_FILTER)' $(BENCH_ARGS) --benchmark_repetitions=9

# Instructions per feature frame, per stage, on emulated Cortex-M cores at
# -Os and -O2 (bench/arm/run.py; exact counts, the same on any host).
BENCH_ARM_ARGS ?= --functions --sizes --aarch64
bench-arm: release
	/usr/bin/python3 bench/arm/run.py --jobs $(JOBS) $(BENCH_ARM_ARGS)

install: build
	DESTDIR="$(DESTDIR)" $(CMAKE) --install build/release --prefix "$(PREFIX)"

package: deps build
	cpack --config build/release/CPackConfig.cmake -B build/packages
	@ls -l build/packages/*.deb

sanitize: deps
	$(CMAKE) --preset sanitize >/dev/null
	$(CMAKE) --build --preset sanitize -j $(JOBS)
	$(call run_tests,sanitize)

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
