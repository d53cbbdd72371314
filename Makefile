# Two set-up commands: `make run` and `make test`. Both install what is missing.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run format clean

deps:
	bash scripts/deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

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
	rm -rf $(BUILD_DIR) ui/dist
