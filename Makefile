# Two set-up commands: `make run` and `make test`. Both install what is missing.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1
FUZZ_RUNS ?=
FUZZ_MAX_LEN ?= 4096
JOBS ?= $(shell nproc)

.PHONY: deps configure build test test-sanitize fuzz run format clean

deps:
	bash scripts/deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The C++ tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the page tests do not run native code). Any report fails its test.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DKAVO_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE '^ui$$'

# Every fuzz target for FUZZ_SECONDS each (or until FUZZ_RUNS inputs), with
# FUZZ_WORKERS processes; FUZZ_MAX_LEN is the largest input libFuzzer makes.
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKAVO_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target kavo_fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_WORKERS=$(FUZZ_WORKERS) FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_MAX_LEN=$(FUZZ_MAX_LEN) bash fuzz/run.sh $(FUZZ_DIR)

run: build
	@if [ -z "$$DISPLAY" ]; then \
	  echo "No display is set: starting Kavo under xvfb-run (an invisible X server)."; \
	  QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a -s "-screen 0 1920x1080x24" ./$(BUILD_DIR)/kavo; \
	else \
	  ./$(BUILD_DIR)/kavo; \
	fi

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) ui/dist
