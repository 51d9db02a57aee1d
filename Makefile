# One-word entry points; CMake is the real build.
BUILD       ?= build
JOBS        ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60

.PHONY: all configure demo run test bench bench-build bench-scale \
        fuzz fuzz-build test-sanitize clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

# Derives the genesis of a small bundled parent genesis.
demo: all
	sh demo/run.sh $(BUILD)

# Runs the command as it is, against the real $HOME.
run: all
	./$(BUILD)/gen_kor_addr

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench-build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKOR_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

bench: bench-build
	python3 bench/bench.py --build $(BUILD) --sizes 100

bench-scale: bench-build
	python3 bench/bench.py --build $(BUILD) --sizes 10,100,1000,2300

# The sanitizer build also covers the portable text scanners that machines
# without SSE2 use.
test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -DKOR_JSON_PORTABLE"
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

fuzz-build:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DKOR_BUILD_TESTS=OFF -DKOR_BUILD_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
