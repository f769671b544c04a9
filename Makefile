# Two entry points for a fresh machine: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
ARGS ?=

.PHONY: setup build run test test-release test-asan bench clean

setup:
	./scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

# The main job: ingest the shipped feeds, then list what came in.
# `make run ARGS="stats --days 7"` runs another subcommand instead.
run: build
ifeq ($(strip $(ARGS)),)
	cd $(BUILD) && ./velka-ti ingest && ./velka-ti list
else
	cd $(BUILD) && ./velka-ti $(ARGS)
endif

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The same tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELKA_SANITIZE=ON -DVELKA_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS)

test: test-release test-asan

bench: build
	./scripts/bench_tools
	cd $(BUILD) && for b in bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
