# Thin wrapper over CMake: `make demo` runs the tool on the example data and
# draws two of its heatmap tables, `make test` builds everything and runs every
# test twice: in build/ and in build-san/ (AddressSanitizer and
# UndefinedBehaviorSanitizer, Debug). `make fuzz` builds the libFuzzer targets
# with clang and runs each for a while.
BUILD ?= build
SAN_BUILD ?= build-san
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build test test-plain test-san fuzz demo bench clean

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: test-plain test-san

test-plain:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DWARNINGS_AS_ERRORS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# A sanitizer report aborts the process it is in, so the test that ran it fails.
test-san:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DWARNINGS_AS_ERRORS=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DFUZZ=ON -DBUILD_TESTING=OFF -DWARNINGS_AS_ERRORS=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run_all.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: build
	rm -rf demo_output
	./$(BUILD)/shiftsets 'examples/results/#CELL#' examples/celltype_order.txt \
	    examples/orthogroups.txt liver 0.2 demo_output 5
	./$(BUILD)/shiftsets-heatmap demo_output/all_assign.txt -o demo_output/all_assign.png
	./$(BUILD)/shiftsets-heatmap demo_output/ordered_clusterset_means.txt -o demo_output/ordered_clusterset_means.png
	@echo "Outputs are in demo_output/"

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF
	cmake --build build-bench -j $(JOBS)
	@echo "Benchmarks are in build-bench/bench/"

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) build-bench demo_output
