# Thin targets over the CMake presets (see README).
.PHONY: all deps build run demo test test-default test-asan bench fuzz install package clean

all: build

build:
	cmake --preset default >/dev/null
	cmake --build --preset default

run: build
	./build/default/kestavo

demo: build
	./build/default/kestavo-demo

test: deps test-default test-asan

test-default:
	cmake --preset default >/dev/null
	cmake --build --preset default
	ctest --preset default -j$$(nproc)

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan -j$$(nproc)

deps:
	.ci/install-packages

bench: build
	./bench/run

fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	./fuzz/run $${FUZZ_SECONDS:-30}

install:
	cmake --preset release >/dev/null
	cmake --build --preset release
	cmake --install build/release --prefix $${PREFIX:-/usr/local}

package:
	cmake --preset package >/dev/null
	cmake --build --preset package
	cd build/package && cpack
	@ls build/package/kestavo_*.deb

clean:
	rm -rf build
