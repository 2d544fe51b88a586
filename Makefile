# The two commands of the README: `make demo` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

RELEASE := $(BUILD_DIR)/release
TESTING := $(BUILD_DIR)/test
DEMO := $(BUILD_DIR)/demo

.PHONY: all build test demo install clean

all: build

build:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DHARROWIX_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

test:
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DHARROWIX_SANITIZE=ON -DHARROWIX_TESTS=ON
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS) </dev/null

demo: build
	rm -rf $(DEMO)
	$(RELEASE)/sample_board $(DEMO)
	cd $(DEMO) && ../release/harrowix 180 /V /Y </dev/null || true
	@echo
	@echo "---- activity log (LOGS/SYSOP.LOG) ----"
	@cat -v $(DEMO)/LOGS/SYSOP.LOG

install: build
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 755 $(RELEASE)/harrowix $(DESTDIR)$(PREFIX)/bin/harrowix

clean:
	rm -rf $(BUILD_DIR)
