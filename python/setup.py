"""The package's build. Its version is the project's, read from the
CMakeLists.txt beside this folder (the one place the version is kept). With
MORVETILCANE_BUNDLE_LIBRARY set to a built libmorvetilcane.so.1 (or, on
Windows, morvetilcane_api.dll), the wheel carries that library inside the
package and is tagged for this platform, so that it imports with nothing
else installed:

    MORVETILCANE_BUNDLE_LIBRARY=$PWD/build/linux-release/src/libmorvetilcane.so.1 \\
        python3 -m pip wheel --no-deps --no-build-isolation -w dist ./python

Without it the wheel is pure Python and finds the library on the system.
"""
import os
import re
import shutil
import sysconfig
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel package: sdists and in-place installs only
    bdist_wheel = None

HERE = Path(__file__).resolve().parent
BUNDLE = os.environ.get("MORVETILCANE_BUNDLE_LIBRARY")
if BUNDLE and not (os.path.isabs(BUNDLE) and os.path.isfile(BUNDLE)):
    raise RuntimeError(f"MORVETILCANE_BUNDLE_LIBRARY must be the absolute path of a built library, not {BUNDLE}")


def project_version() -> str:
    cmake = HERE.parent / "CMakeLists.txt"
    if cmake.exists():
        found = re.search(r"project\(\s*morvetilcane\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", cmake.read_text())
        if found:
            return found.group(1)
    pkg_info = HERE / "PKG-INFO"  # an sdist made from the repository
    if pkg_info.exists():
        found = re.search(r"^Version: (\S+)$", pkg_info.read_text(), re.M)
        if found:
            return found.group(1)
    raise RuntimeError("no project version: build from the morvetilcane repository (CMakeLists.txt)")


class BuildPy(build_py):
    """Copies the licence and, when bundling, the library into the package."""

    def run(self) -> None:
        super().run()
        target = Path(self.build_lib) / "morvetilcane"
        licence = HERE.parent / "LICENSE"
        if licence.exists():
            shutil.copyfile(licence, target / "LICENSE")
        if BUNDLE:
            library = Path(BUNDLE)
            name = "morvetilcane_api.dll" if library.suffix == ".dll" else "libmorvetilcane.so.1"
            shutil.copyfile(library, target / name)


class PackageDistribution(Distribution):
    """A package that carries a native library installs as platform code."""

    def has_ext_modules(self) -> bool:
        return bool(BUNDLE)


commands = {"build_py": BuildPy}
if bdist_wheel is not None:

    class BdistWheel(bdist_wheel):
        """A platform wheel when it carries the library: any Python 3, this
        operating system and processor (ctypes needs no Python ABI)."""

        def finalize_options(self) -> None:
            super().finalize_options()
            if BUNDLE:
                self.root_is_pure = False

        def get_tag(self):  # type: ignore[no-untyped-def]
            if not BUNDLE:
                return super().get_tag()
            return "py3", "none", sysconfig.get_platform().replace("-", "_").replace(".", "_")

    commands["bdist_wheel"] = BdistWheel

setup(version=project_version(), cmdclass=commands, distclass=PackageDistribution)
