# The README's commands. Each one installs missing Debian packages first.
#   make run     build and start the editor
#   make check   build the Release test suites and run them, the package's
#                checks left out: the everyday loop
#   make test    build and run every test suite (the sanitizer build, which
#                takes the scalar twin of every vector loop, included), then
#                the core's suites built for other architectures and run
#                under qemu-user (make test-cross, one by one)
#   make test-cross CROSS=aarch64-linux-gnu   only those, or only one of them
#   make bench   build and run the benchmarks (BENCH_JSON=path also writes JSON)
#   make fuzz    run the BMP reader's fuzz target (FUZZ_SECONDS=60, FUZZ_JOBS=1
#                workers)
#   make package build the Debian package build/grafedit_<version>_<arch>.deb
#
# Each configuration has a folder of its own, configured with all of its
# options every time, so that no command builds what another one asked for:
# the program and its package (no tests) in BUILD, the Release suites in
# TEST_BUILD, the sanitizer build in ASAN_BUILD, the benchmarks in
# BENCH_BUILD, the fuzz target in FUZZ_BUILD, and each architecture of
# CROSS in build-cross-<triplet>.

BUILD       ?= build
TEST_BUILD  ?= build-tests
ASAN_BUILD  ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
# Debian's i386, arm64 and s390x (big-endian): a toolchain file each in
# cmake/toolchains/, built in build-cross-<triplet>.
CROSS       ?= i686-linux-gnu aarch64-linux-gnu s390x-linux-gnu
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_JOBS   ?= 1
BENCH_JSON  ?=
# Times stored in the program and the package: the last commit's, unless set.
ifeq ($(origin SOURCE_DATE_EPOCH),undefined)
SOURCE_DATE_EPOCH := $(shell git log -1 --format=%ct 2>/dev/null)
endif
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

# The options of every configuration, each of the project's stated (on when
# named, off otherwise), so that a folder configured before with other values
# takes these again.
SWITCHES = TESTS BENCH FUZZ SANITIZE CORE_ONLY SCALAR
switches = $(foreach s,$(SWITCHES),-DGRAFEDIT_$(s)=$(if $(filter $(s),$(1)),ON,OFF))
PROGRAM_OPTIONS = -DCMAKE_BUILD_TYPE=Release $(call switches,)
TEST_OPTIONS    = -DCMAKE_BUILD_TYPE=Release $(call switches,TESTS)
ASAN_OPTIONS    = -DCMAKE_BUILD_TYPE=Debug $(call switches,TESTS SANITIZE CORE_ONLY SCALAR)
BENCH_OPTIONS   = -DCMAKE_BUILD_TYPE=Release $(call switches,BENCH)
FUZZ_OPTIONS    = -DCMAKE_BUILD_TYPE=RelWithDebInfo $(call switches,FUZZ CORE_ONLY)
CROSS_OPTIONS   = -DCMAKE_BUILD_TYPE=Release $(call switches,TESTS CORE_ONLY)

.PHONY: all run check test test-cross bench fuzz package build clean

all: build

build:
	@scripts/install-deps build
	cmake -S . -B $(BUILD) $(PROGRAM_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS)

run:
	@scripts/install-deps run
	cmake -S . -B $(BUILD) $(PROGRAM_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS) --target grafedit
	@scripts/start-editor $(BUILD)/app/grafedit

# The everyday loop: the Release suites without the package's checks (the
# ctest label "package"), the sanitizer build or the cross builds.
check:
	@scripts/install-deps check
	cmake -S . -B $(TEST_BUILD) $(TEST_OPTIONS)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) -LE package

test:
	@scripts/install-deps test
	cmake -S . -B $(TEST_BUILD) $(TEST_OPTIONS)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) $(ASAN_OPTIONS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-cross

# Only the Qt-free core and its suites, each architecture in turn with all
# the cores (the vector paths are x86-64's only, so these take the scalar
# ones); ctest runs every binary under qemu-user.
test-cross:
	@scripts/install-deps cross
	@set -e; for triplet in $(CROSS); do \
	  echo "== $$triplet (qemu-user)"; \
	  cmake -S . -B build-cross-$$triplet -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$$triplet.cmake \
	        $(CROSS_OPTIONS); \
	  cmake --build build-cross-$$triplet -j $(JOBS); \
	  (cd build-cross-$$triplet && ctest --output-on-failure -j $(JOBS)); \
	done

bench:
	@scripts/install-deps bench
	cmake -S . -B $(BENCH_BUILD) $(BENCH_OPTIONS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@scripts/run-benchmarks $(BENCH_BUILD) "$(BENCH_JSON)"

fuzz:
	@scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(FUZZ_OPTIONS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target bmp_fuzz
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

package:
	@scripts/install-deps package
	cmake -S . -B $(BUILD) $(PROGRAM_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) \
	       $(addprefix build-cross-,$(CROSS))
