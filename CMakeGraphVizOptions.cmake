# What `scripts/layer-graph` draws: the project's own libraries and programs, without external
# libraries, tests, benchmarks or generated helper targets.
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS
    "lumivane-unit-tests" "lumivane-qml-tests" "lumivane-gui-tests" "lumivane-test-support"
    "lumivane-vless-integration-tests" "lumivane-instance-helper" "lumivane-bench"
    ".*_autogen.*" ".*_resources.*" ".*qmllint.*" ".*qmlcache.*" ".*_tooling" ".*plugin.*")
