# One-word entry points; CMake is the real build, with one preset per kind
# of build tree (CMakePresets.json). A tree is configured when it is new or
# when a setting asked for here changes; after that make only builds.
JOBS   ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
WERROR ?= OFF
FUZZ_SECONDS ?= 60
# The Python of the benchmarks; make bench-scale draws its figures when this
# one has matplotlib. The first python3 on PATH, or the system's own where
# only that one has matplotlib (a Python of one's own shadows Debian's).
PYTHON ?= $(shell for p in python3 /usr/bin/python3; do \
  $$p -c 'import matplotlib' 2>/dev/null && { echo $$p; exit; }; done; echo python3)

CONFIGURE = sh cmake/configure.sh
# The tests skipped by the last ctest run of a tree, with their reasons.
SKIPPED = sh cmake/skipped.sh

# Make's own lines only: no "Entering directory" from the makes that CMake's
# build runs (they read MAKEFLAGS from the environment).
MAKEFLAGS += --no-print-directory

SOURCES = $(shell git ls-files '*.cc' '*.h')

.PHONY: all demo run test test-sanitize test-tsan test-arm64 test-libcxx \
        bench bench-build bench-scale fuzz fuzz-build format format-check \
        tidy clean

# Builds the command alone (build/gen_kor_addr). Needs no test framework: a
# new tree is configured without the tests; a tree that has them keeps them.
all:
	$(CONFIGURE) release build -DKOR_WERROR=$(WERROR) --if-new -DKOR_BUILD_TESTS=OFF
	cmake --build --preset release -j $(JOBS) --target gen_kor_addr

# Derives the genesis of a small bundled parent genesis. Needs no test
# framework: a new tree is configured without the tests.
demo:
	$(CONFIGURE) release build --if-new -DKOR_BUILD_TESTS=OFF
	cmake --build --preset release -j $(JOBS) --target gen_kor_addr
	sh demo/run.sh build

# Runs the command as it is, against the real $HOME.
run:
	$(CONFIGURE) release build --if-new -DKOR_BUILD_TESTS=OFF
	cmake --build --preset release -j $(JOBS) --target gen_kor_addr
	./build/gen_kor_addr

test:
	$(CONFIGURE) release build -DKOR_BUILD_TESTS=ON -DKOR_WERROR=$(WERROR)
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)
	@$(SKIPPED) build

# Configures the tree of preset $(1) in $(2), builds it and runs its tests.
define preset_test
	$(CONFIGURE) $(1) $(2) -DKOR_WERROR=$(WERROR)
	cmake --build --preset $(1) -j $(JOBS)
	ctest --preset $(1) -j $(JOBS)
	@$(SKIPPED) $(2)
endef

# Every test built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the portable text scanners chosen.
test-sanitize:
	$(call preset_test,sanitize,build-sanitize)

# The tests of the threads (label threads) built with clang's
# ThreadSanitizer, each run three times: a race shows in some runs only.
test-tsan:
	$(CONFIGURE) tsan build-tsan -DKOR_WERROR=$(WERROR)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -L threads --repeat until-fail:3
	@$(SKIPPED) build-tsan

# Every test built for 64-bit Arm with a signed char, as on Apple's arm64,
# and run under qemu-user with 16 KiB pages.
test-arm64:
	$(call preset_test,arm64,build-arm64)

# Every test built with clang and libc++, Apple's standard library; no
# program of this tree may link libstdc++.
test-libcxx:
	$(call preset_test,libcxx,build-libcxx)
	sh cmake/check_no_libstdcxx.sh build-libcxx

bench-build:
	$(CONFIGURE) bench build-bench -DKOR_WERROR=$(WERROR)
	cmake --build --preset bench -j $(JOBS)

# The command against cp and its memory floors at 100 MB and 1 GB, on an
# input with "alloc" shuffled and one with "alloc" in key order, then the
# microbenchmarks; bench-scale shows the growth from 10 MB to 1 GB and draws
# it into build-bench/bench/scale.png. A 10 GB run, by hand:
#   python3 bench/bench.py --sizes 10000 --runs 3 --no-micro
bench: bench-build
	$(PYTHON) bench/bench.py --build build-bench --sizes 100,1000

bench-scale: bench-build
	$(PYTHON) bench/bench.py --build build-bench --sizes 10,100,1000 --no-micro \
	  --plot build-bench/bench/scale.png

fuzz-build:
	$(CONFIGURE) fuzz build-fuzz -DKOR_WERROR=$(WERROR)
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# The layout of .clang-format, applied or checked.
format:
	clang-format -i $(SOURCES)

format-check:
	@clang-format --dry-run -Werror $(SOURCES) && echo "every source follows .clang-format"

# The bugprone and performance checks of .clang-tidy, on the release
# build's compile commands in a tree of their own (build-tidy: configured,
# never built), so no other tree's settings change. Only findings are shown:
# not the command run for each file, nor clang's count of the warnings it
# was told to leave out (after the colour codes that end the line before it).
TIDY_NOISE = ^clang-tidy[-0-9]* .* -quiet /.*$$|(^|m)[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$$
tidy:
	$(CONFIGURE) tidy build-tidy -DKOR_BUILD_TESTS=ON
	@(run-clang-tidy -quiet -j $(JOBS) -p build-tidy \
	  '$(CURDIR)/(address|ids|json|node|utils|fuzz)/.*\.cc$$' 2>&1; \
	  echo $$? >build-tidy/tidy.status) | grep -v -E '$(TIDY_NOISE)'; \
	status=$$(cat build-tidy/tidy.status); \
	[ "$$status" = 0 ] && echo "clang-tidy: no findings"; exit $$status

clean:
	rm -rf build build-sanitize build-tsan build-fuzz build-bench build-arm64 build-libcxx build-tidy
