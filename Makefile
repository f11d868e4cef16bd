# The two commands of the README: `make run` and `make test`. Each installs what is missing first,
# and only what it needs: `make build` the build tier of scripts/packages.txt, `make run` the build
# and run tiers, `make test` (and `make bench`) all three.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
CMAKE_FLAGS ?=

.PHONY: deps deps-build deps-run deps-test build run test test-unit test-asan bench fuzz format clean

deps: deps-test

deps-build:
	@scripts/install-deps.sh build

deps-run:
	@scripts/install-deps.sh build run

deps-test:
	@scripts/install-deps.sh build run test

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps-build
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# Only the program and the page it embeds; the tests are built by `make build` and `make test`.
run: deps-run
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target quorvane
	$(BUILD)/bin/quorvane

# Unit tests once more with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps-build
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON -DQUORVANE_UNIT_ONLY=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -L unit -j $(JOBS) --output-on-failure

# Every tier: unit, integration, web, real platform. The summary of the last ctest run is the
# closing line CI reads.
test: deps-test build test-asan
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

bench: deps-test build
	scripts/run-benchmarks.sh $(BUILD)

# The libFuzzer targets (clang, ASan, UBSan) in build-fuzz, each run for FUZZ_SECONDS (20 s).
# Not part of `make test`. Longer: `make fuzz FUZZ_SECONDS=600`, or one target:
# `scripts/fuzz.sh 3600 page_message_fuzzer`.
FUZZ_SECONDS ?= 20
fuzz: deps-build
	JOBS=$(JOBS) scripts/fuzz.sh $(FUZZ_SECONDS)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz dist
