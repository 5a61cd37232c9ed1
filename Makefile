# The two commands a newcomer needs:
#   make run   set up the machine, build, start the application
#   make test  set up the machine, build, run every test suite through CTest
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_PARALLEL ?= 4
FUZZ_RUNS ?= 0
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test test-main test-sanitize test-tsan fuzz package bench format clean

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Builds only what it starts: the application and the sample service.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quorvane-desktop qv-service-double
	@bash scripts/run.sh $(BUILD)

test-main: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# fuzz targets for a bounded time (QV_FUZZ_SECONDS, 30 by default).
test-sanitize: setup
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_FUZZ=ON -DQV_BUILD_SHELL=OFF >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -L 'unit|fuzz'

# The unit and service tests under ThreadSanitizer (tests/tsan.supp names
# what it may not report and why).
test-tsan: setup
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_BUILD_SHELL=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure -j $(JOBS) -L unit

test: test-main test-sanitize test-tsan

# Every fuzz target for FUZZ_SECONDS each, or until FUZZ_RUNS executions when
# set (FUZZ_PARALLEL at once), in an
# optimised AddressSanitizer + UndefinedBehaviorSanitizer build; what the
# corpora grew is merged into tests/fuzz/seeds. Figures: tests/fuzz/README.md.
fuzz: setup
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_FUZZ=ON -DQV_BUILD_SHELL=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL) $(FUZZ_RUNS)

# The Debian package (build/quorvane-desktop_<version>_<arch>.deb).
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls -1 $(CURDIR)/$(BUILD)/*.deb

bench: build
	@cmake --build $(BUILD) --target bench
	@bash bench/run.sh $(BUILD)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	@rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
