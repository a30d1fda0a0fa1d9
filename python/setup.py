# SPDX-License-Identifier: Apache-2.0
"""Builds the package tamo: setuptools runs the project's CMake build for
the extension tamo._core (linked with the static library) and packages it
with the modules in tamo/. The version is the CMake project's."""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    """The VERSION of project() in the top-level CMakeLists.txt, as
    scripts/version reads it."""
    return subprocess.run([sys.executable, str(ROOT / "scripts" / "version")], check=True, capture_output=True,
                          text=True).stdout.strip()


def build_jobs():
    """Parallel jobs of the CMake build: CMAKE_BUILD_PARALLEL_LEVEL when set,
    else the CPUs this process may use (its affinity mask, which a container
    or taskset narrows), not every core of the machine."""
    level = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL")
    if level:
        return level
    try:
        return str(max(1, len(os.sched_getaffinity(0))))
    except AttributeError:  # not on Linux
        return str(os.cpu_count() or 2)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DTAMO_BUILD_TESTS=OFF",
            "-DTAMO_BUILD_BENCH=OFF",
        ])
        subprocess.check_call(["cmake", "--build", str(build), "--target", "tamo_python", "-j", build_jobs()])
        built = sorted((build / "python" / "tamo").glob("_core*.so"))
        if not built:
            raise RuntimeError("the CMake build made no tamo/_core extension")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="tamo",
    version=project_version(),
    description="Bit-exact fixed-point features, transforms and model files of TAMOCmnModule on NumPy",
    license="Apache-2.0",
    python_requires=">=3.9",
    install_requires=["numpy"],
    packages=["tamo"],
    package_data={"tamo": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("tamo._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
