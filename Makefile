# Two entry points on a fresh Debian machine:
#   make run   - install what is missing, build optimised with debug info, start the app
#   make test  - install what is missing, build (debug), run every test through ctest
# The app runs from an optimised build: unoptimised, its first frame with many servers takes
# three times as long. Tests keep the debug build, which checks more and builds faster.
PRESET ?= dev
RUN_PRESET ?= run
JOBS ?= $(shell nproc)

.PHONY: run test check build deps format check-format bench clean install package

deps:
	scripts/install-deps

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

run: deps
	cmake --preset $(RUN_PRESET)
	cmake --build --preset $(RUN_PRESET) -j $(JOBS) --target lumivane lumivane-vless lumivane-network-helper
	scripts/run-app build/$(RUN_PRESET)/bin/lumivane $(ARGS)

test: build
	scripts/check-format
	ctest --preset $(PRESET) -j $(JOBS)

# The edit-test loop: the same build, every test but the fuzz run (which builds its own clang tree).
check: build
	ctest --preset quick -j $(JOBS)

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target lumivane-bench
	build/release/bin/lumivane-bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

check-format:
	scripts/check-format

# The Debian package of an optimised build, without tests: build/package/lumivane_<version>-<build>_<arch>.deb.
package: deps
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	cmake --build --preset package --target package

clean:
	rm -rf build

# Installs into PREFIX (default ~/.local): the program, its library, the .desktop file with the
# lumivane: link handler, and the icon.
PREFIX ?= $(HOME)/.local
install: build
	cmake --install build/$(PRESET) --prefix $(PREFIX)
