# The README's commands. Each one installs missing Debian packages first,
# then runs presets of CMakePresets.json (cmake --list-presets=all lists them).
#   make run     build and start the editor
#   make check   build the Release test suites and run them, the package's
#                checks left out: the everyday loop
#   make test    build and run every test suite: the Release ones, the
#                sanitizer build (which takes the scalar twin of every vector
#                loop), the ThreadSanitizer build of the reader's and the file
#                layer's suites, then the core's suites built for other
#                architectures and run under qemu-user (make test-cross, one
#                by one)
#   make test-cross CROSS=aarch64-linux-gnu   only those, or only one of them
#   make bench   build and run the benchmarks (BENCH_JSON=path also writes JSON)
#   make fuzz    run the BMP reader's fuzz target (FUZZ_SECONDS=60, FUZZ_JOBS=1)
#   make package build the Debian package build/grafedit_<version>_<arch>.deb
#
# Each configuration has a folder of its own, and its preset states all of
# the project's options every time, so that no command builds what another
# one asked for: the program and its package (no tests) in build/ (preset
# release), the Release suites in build-tests/ (tests), the sanitizer build
# in build-asan/ (asan), the ThreadSanitizer build in build-tsan/ (tsan), the
# benchmarks in build-bench/ (bench), the fuzz target in build-fuzz/ (fuzz),
# and each architecture of CROSS in build-cross-<triplet>/ (cross-<triplet>).

# Debian's i386, arm64 and s390x (big-endian): a toolchain file each in
# cmake/toolchains/.
CROSS        ?= i686-linux-gnu aarch64-linux-gnu s390x-linux-gnu
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 1
BENCH_JSON   ?=
# The presets name no number of jobs: cmake --build and ctest take JOBS from
# these.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)
# Times stored in the program and the package: the last commit's, unless set.
ifeq ($(origin SOURCE_DATE_EPOCH),undefined)
SOURCE_DATE_EPOCH := $(shell git log -1 --format=%ct 2>/dev/null)
endif
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

.PHONY: all run check test test-cross bench fuzz package build clean

all: build

build:
	@scripts/install-deps build
	cmake --preset release
	cmake --build --preset release

run:
	@scripts/install-deps run
	cmake --preset release
	cmake --build --preset program
	@scripts/start-editor build/app/grafedit

# The everyday loop: the Release suites without the package's checks (the
# ctest label "package"), the sanitizer builds or the cross builds.
check:
	@scripts/install-deps check
	cmake --workflow --preset check

test:
	@scripts/install-deps test
	cmake --workflow --preset tests
	cmake --workflow --preset asan
	cmake --workflow --preset tsan
	@$(MAKE) --no-print-directory test-cross

# Only the Qt-free core and its suites, each architecture in turn with all
# the cores (the vector paths are x86-64's only, so these take the scalar
# ones); ctest runs every binary under qemu-user.
test-cross:
	@scripts/install-deps cross
	@set -e; for triplet in $(CROSS); do \
	  echo "== $$triplet (qemu-user)"; \
	  cmake --workflow --preset cross-$$triplet; \
	done

bench:
	@scripts/install-deps bench
	cmake --workflow --preset bench
	@scripts/run-benchmarks build-bench "$(BENCH_JSON)"

fuzz:
	@scripts/install-deps fuzz
	cmake --workflow --preset fuzz
	@scripts/run-fuzz build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

package:
	@scripts/install-deps package
	cmake --workflow --preset package

clean:
	rm -rf build build-tests build-asan build-tsan build-bench build-fuzz \
	       $(addprefix build-cross-,$(CROSS))
