# The two commands of the quick start, over the CMake presets.
PRESETS := native asan win32
JOBS ?= $(shell nproc)

.PHONY: test demo deps build $(addprefix test-,$(PRESETS)) clean

test: deps
	@status=0; for p in $(PRESETS); do \
	  $(MAKE) --no-print-directory test-$$p || status=1; \
	done; exit $$status

deps:
	@scripts/install-deps

$(addprefix test-,$(PRESETS)): test-%:
	@echo "== preset $*"
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)
	@if [ "$*" = win32 ]; then scripts/wine-prepare; fi
	ctest --preset $* -j $(JOBS)

demo: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)
	scripts/demo

clean:
	rm -rf build demo
