# Thin wrapper over CMake: `make demo` runs the tool on the example data and
# draws two of its heatmap tables,
# `make test` builds everything and runs every test.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build test demo bench clean

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DWARNINGS_AS_ERRORS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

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
	rm -rf $(BUILD) build-bench demo_output
