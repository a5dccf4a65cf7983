# The access table: config/permissions (the shell's permission catalogue) and
# config/capabilities (what the windows are granted) are resolved at build time
# into a sorted constant table compiled into the shell core.
add_executable(tv-acl-gen "${CMAKE_SOURCE_DIR}/tools/acl/acl_gen.cpp")
target_link_libraries(tv-acl-gen PRIVATE nlohmann_json::nlohmann_json)

file(GLOB TV_ACL_DATA CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/config/permissions/*.json"
  "${CMAKE_SOURCE_DIR}/config/capabilities/*.json")
add_custom_command(
  OUTPUT "${TV_GEN_DIR}/acl_table.cpp"
  COMMAND tv-acl-gen "${CMAKE_SOURCE_DIR}/config/permissions" "${CMAKE_SOURCE_DIR}/config/capabilities"
          "${TV_GEN_DIR}/acl_table.cpp"
  DEPENDS tv-acl-gen ${TV_ACL_DATA}
  COMMENT "Resolving the access table"
  VERBATIM)
target_sources(tv_shell_core PRIVATE "${TV_GEN_DIR}/acl_table.cpp")
