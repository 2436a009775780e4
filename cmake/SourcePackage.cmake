# The source release, `cpack --config <build>/CPackSourceConfig.cmake`:
# trelkin-<version>.tar.gz with the source tree in one folder
# trelkin-<version>/. It leaves out only what no build needs, so that a new
# source folder is in the release without a change here:
#  - build trees: build/ and build-*/ at the top (as .gitignore has them),
#    an in-source build's CMakeCache.txt and CMakeFiles/, a
#    compile_commands.json, Python's byte-code caches;
#  - version control and editors: .git (a folder, or a file in a worktree),
#    .gitignore and the like, editor backups, swap and lock files, editor
#    settings folders;
#  - demo/, what scripts/demo.sh writes.
# The patterns are anchored to the source folder, so a checkout that lies
# inside a folder named build/ is packed all the same.
#
# NEWS.md says what the release holds; its newest entry must name the
# project's version, as the Debian changelog's must (cmake/Install.cmake).
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS.md trelkin_news_head REGEX "^## " LIMIT_COUNT 1)
if(NOT trelkin_news_head MATCHES "^## ${PROJECT_VERSION}( |$)")
  message(FATAL_ERROR "NEWS.md's newest entry is not for version ${PROJECT_VERSION}: '${trelkin_news_head}'")
endif()

string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" trelkin_source_re "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME trelkin-${PROJECT_VERSION})
set(trelkin_source_ignore
  # build trees
  "^${trelkin_source_re}/build(-[^/]*)?/"
  "/CMakeCache\\.txt$"
  "/CMakeFiles/"
  "/compile_commands\\.json$"
  "/__pycache__/"
  "\\.py[co]$"
  # version control
  "/\\.git$"
  "/\\.git/"
  "/\\.git(ignore|attributes|modules)$"
  # editors
  "~$"
  "/\\.[^/]*\\.sw[a-p]$"
  "/#[^/]*#$"
  "/\\.#"
  "/\\.(vscode|idea|cache)/"
  "/\\.DS_Store$"
  # the demo's output
  "^${trelkin_source_re}/demo/")
# CPack writes the list into CPackSourceConfig.cmake as it stands, where
# every backslash is read once more as an escape: doubled here, each
# pattern reaches cpack as written above.
string(REPLACE "\\" "\\\\" CPACK_SOURCE_IGNORE_FILES "${trelkin_source_ignore}")
