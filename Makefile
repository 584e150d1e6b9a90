# Thin wrapper over CMake. `make demo`, `make test`, `make fuzz` and `make bench`
# first run scripts/install-deps for their group, which installs the Debian
# packages the machine lacks (and does nothing when it lacks none; make ...
# INSTALL_DEPS=true skips it). `make demo` builds the tool and the renderer
# alone and runs them on the example data; `make test` checks the sources'
# layout (`make format-check`), builds everything and runs every test twice:
# in build/ and in build-san/ (AddressSanitizer and UndefinedBehaviorSanitizer,
# Debug). `make fuzz` builds the libFuzzer targets
# with clang and runs each for a while; `make fuzz-long` runs the whole-run
# target for ten minutes on longer inputs.
BUILD ?= build
DEMO_BUILD ?= build-demo
SAN_BUILD ?= build-san
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
DEB_BUILD ?= build-deb
FUZZ_SECONDS ?= 60
FUZZ_LONG_SECONDS ?= 600
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
INSTALL_DEPS ?= scripts/install-deps
# The test builds have every part or fail: the renderer, GoogleTest and Python
# are required there, not left out when missing.
TEST_FLAGS = -DWARNINGS_AS_ERRORS=ON -DBUILD_TESTING=ON -DSHIFTSETS_HEATMAP=ON -DSHIFTSETS_PYTHON=ON \
    -DCMAKE_REQUIRE_FIND_PACKAGE_GTest=ON -DCMAKE_REQUIRE_FIND_PACKAGE_Python3=ON

.PHONY: all build test format-check test-plain test-san fuzz fuzz-build fuzz-long demo bench deb deb-check clean deps-demo deps-test deps-fuzz deps-bench deps-deb deps-deb-check

all: build

# Whatever this machine has: the renderer and the tests only where their
# packages are installed.
build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

deps-demo deps-test deps-fuzz deps-bench deps-deb deps-deb-check:
	$(INSTALL_DEPS) $(@:deps-%=%)

test: format-check test-plain test-san

# The sources' layout is that of .clang-format (clang-format of Debian 12);
# `clang-format -i` on a file mends it.
FORMAT_SOURCES = $(wildcard src/*.cpp src/*.h src/*/*.cpp src/*/*.h src/*/*/*.cpp src/*/*/*.h \
    tests/*.cpp tests/*.h bench/*.cpp bench/*.h fuzz/*.cpp fuzz/*.h python/src/*.cpp python/src/*.h)
format-check: deps-test
	@echo 'clang-format --dry-run --Werror on src/ tests/ bench/ fuzz/ python/src/'
	@clang-format --dry-run --Werror $(FORMAT_SOURCES)

# The benchmarks are built here too, so that they keep compiling; they are
# never run by the tests.
test-plain: deps-test
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(TEST_FLAGS) -DBUILD_BENCHMARKS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# A sanitizer report aborts the process it is in, so the test that ran it fails.
test-san: deps-test
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON $(TEST_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

fuzz: fuzz-build
	fuzz/run_all.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The whole-run target alone, for ten minutes, on longer inputs: no length
# control (libFuzzer tries long inputs from the start) and up to 64 KiB.
fuzz-long: fuzz-build
	TARGETS=WholeRunFuzz MAX_LEN=65536 LEN_CONTROL=0 fuzz/run_all.sh $(FUZZ_BUILD) $(FUZZ_LONG_SECONDS)

fuzz-build: deps-fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DFUZZ=ON -DBUILD_TESTING=OFF -DWARNINGS_AS_ERRORS=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The tool and the renderer alone, in a build of their own (no tests), run on
# the example's two tables and on its result directories, which hold the same
# data and give the same files (summary.json and report.html aside, which
# record how the inputs were given). The run draws its two pictures itself
# (--pictures, with the renderer built in) and ends with the page to open.
demo: deps-demo
	cmake -S . -B $(DEMO_BUILD) $(CMAKE_FLAGS) -DBUILD_TESTING=OFF -DSHIFTSETS_HEATMAP=ON
	cmake --build $(DEMO_BUILD) -j $(JOBS)
	rm -rf demo_output
	./$(DEMO_BUILD)/shiftsets --assignments examples/assignments.tsv --marks examples/marks.tsv \
	    --threshold 0.2 --min-size 5 -o demo_output --pictures png
	./$(DEMO_BUILD)/shiftsets --results 'examples/results/#CELL#' --order examples/celltype_order.txt \
	    --orthogroups examples/orthogroups.txt --source liver --threshold 0.2 --min-size 5 \
	    -o demo_output/from_results
	@for f in demo_output/from_results/*; do \
	    case $$f in */summary.json|*/report.html) ;; *) cmp -s "$$f" "demo_output/$${f##*/}" || { echo "$$f differs"; exit 1; } ;; esac; \
	done; echo "The same files from the two tables and from the result directories (demo_output/from_results)"
	@echo
	@echo "Results are in demo_output/: all_assign.txt, all_clusterassign.txt, all_genesets.txt,"
	@echo "  clusterset<c>.txt per gene set, ordered_clusterset_means.txt, and for other tools"
	@echo "  clusters.tsv, genesets.gmt, trees.nwk, genesets.nwk, thresholds.tsv, left_out.tsv and summary.json"
	@echo "Pictures: demo_output/all_assign.png and demo_output/ordered_clusterset_means.png"
	@echo "The run in a browser: demo_output/report.html"

bench: deps-bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@echo "Benchmarks are in $(BENCH_BUILD)/bench/"

# The Debian package, shiftsets_<version>_<arch>.deb in $(DEB_BUILD)/: a
# release build of both programs (CPack; Depends computed by dpkg-shlibdeps).
deb: deps-deb
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSHIFTSETS_HEATMAP=ON
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/shiftsets_*.deb

# That package installed into a fresh Debian 12 root (debootstrap, as root,
# with the network to the mirror), run there and removed; by hand, not in CI.
deb-check: deb deps-deb-check
	tests/package/fresh_root_check.sh $$(ls $(DEB_BUILD)/shiftsets_*.deb) $(CURDIR)/$(DEB_BUILD)/fresh-root

clean:
	rm -rf $(BUILD) $(DEMO_BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(DEB_BUILD) demo_output
