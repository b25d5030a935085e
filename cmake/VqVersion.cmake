# Gives a program its version: a ".vqversion" ELF section holding "major.minor.release.build",
# which the version routines read without running the file.
function(vq_embed_version target version)
  string(MAKE_C_IDENTIFIER "${target}" cid)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${cid}_vqversion.c)
  file(CONFIGURE OUTPUT ${file} CONTENT
"/* generated: version of ${target} */
__attribute__((section(\".vqversion\"), used, aligned(1)))
static const char vq_version_${cid}[] = \"${version}\";
")
  target_sources(${target} PRIVATE ${file})
endfunction()
