# The README's commands. Each one installs missing Debian packages first.
#   make run     build and start the editor
#   make test    build and run every test suite (the sanitizer build, which
#                takes the scalar twin of every vector loop, included), then
#                the core's suites built for other architectures and run
#                under qemu-user (make test-cross, one by one)
#   make test-cross CROSS=aarch64-linux-gnu   only those, or only one of them
#   make bench   build and run the benchmarks (BENCH_JSON=path also writes JSON)
#   make fuzz    run the BMP reader's fuzz target (FUZZ_SECONDS=60)
#   make package build the Debian package build/grafedit_<version>_<arch>.deb

BUILD       ?= build
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= build-fuzz
# Debian's i386, arm64 and s390x (big-endian): a toolchain file each in
# cmake/toolchains/, built in build-cross-<triplet>.
CROSS       ?= i686-linux-gnu aarch64-linux-gnu s390x-linux-gnu
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 60
BENCH_JSON  ?=
# Times stored in the program and the package: the last commit's, unless set.
ifeq ($(origin SOURCE_DATE_EPOCH),undefined)
SOURCE_DATE_EPOCH := $(shell git log -1 --format=%ct 2>/dev/null)
endif
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

.PHONY: all run test test-cross bench fuzz package build clean

all: build

build:
	@scripts/install-deps build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run:
	@scripts/install-deps run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target grafedit
	@scripts/start-editor $(BUILD)/app/grafedit

test:
	@scripts/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DGRAFEDIT_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGRAFEDIT_TESTS=ON \
	      -DGRAFEDIT_SANITIZE=ON -DGRAFEDIT_CORE_ONLY=ON -DGRAFEDIT_SCALAR=ON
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
	        -DCMAKE_BUILD_TYPE=Release -DGRAFEDIT_TESTS=ON -DGRAFEDIT_CORE_ONLY=ON; \
	  cmake --build build-cross-$$triplet -j $(JOBS); \
	  (cd build-cross-$$triplet && ctest --output-on-failure -j $(JOBS)); \
	done

bench:
	@scripts/install-deps bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DGRAFEDIT_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	@scripts/run-benchmarks $(BUILD) "$(BENCH_JSON)"

fuzz:
	@scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DGRAFEDIT_FUZZ=ON -DGRAFEDIT_CORE_ONLY=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target bmp_fuzz
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

package:
	@scripts/install-deps package
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(addprefix build-cross-,$(CROSS))
