# Sourced by the package tests: make_deb makes the Debian package of
# BUILD_DIR with CPack into $work/out and sets deb to its path. Expects
# BUILD_DIR and VERSION in the environment, and work and fail (tests/e2e/lib.sh).
make_deb() {
    cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/out" >"$work/cpack.txt" 2>&1 \
        || { cat "$work/cpack.txt"; fail "cpack made no package"; }
    deb="$work/out/flashmere_${VERSION}_$(dpkg --print-architecture).deb"
    [ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work/out")"
}
