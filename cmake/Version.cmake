# The one version of every program: trackcli --version prints it and each
# executable carries it in its file properties. It is project()'s VERSION.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in
               ${PROJECT_BINARY_DIR}/generated/common/Version.h @ONLY)

# Sets variable to a resource script with the version information of program,
# described in Chinese and in English.
function(trackkit_version_resource variable program description_zh description_en)
  set(VERSION_PROGRAM ${program})
  set(VERSION_DESCRIPTION_ZH ${description_zh})
  set(VERSION_DESCRIPTION_EN ${description_en})
  set(script ${PROJECT_BINARY_DIR}/generated/resources/${program}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/common/resources/Version.rc.in ${script} @ONLY)
  set(${variable} ${script} PARENT_SCOPE)
endfunction()

if(WIN32)
  trackkit_version_resource(TRACKSPLIT_VERSION_RESOURCE tracksplit
    "导出 BGMLink.g1l 的背景音乐为 kvs 文件"
    "Exports the background music of BGMLink.g1l as kvs files")
  trackkit_version_resource(TRACKPATCH_VERSION_RESOURCE trackpatch
    "将 kvs 文件导入 BGMLink.g1l"
    "Imports kvs files into BGMLink.g1l")
  trackkit_version_resource(TRACKCLI_VERSION_RESOURCE trackcli
    "BGMLink.g1l 导出与导入的命令行工具"
    "Command-line export and import for BGMLink.g1l")
endif()
