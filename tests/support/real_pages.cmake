# Real Chinese text for tests: the manual pages of Debian's manpages-zh
# (zh_CN and zh_TW), decompressed once into the build tree as UTF-8 text.
# Tests turn them into the encoding they need with iconv_text.h.
set(TAVREL_MANPAGES_ROOT /usr/share/man CACHE PATH "Where manpages-zh put its zh_CN and zh_TW pages")
set(real_pages_dir ${CMAKE_BINARY_DIR}/real-pages)
foreach(language zh_CN zh_TW)
  set(out ${real_pages_dir}/${language})
  if(NOT EXISTS ${out}/.done)
    file(REMOVE_RECURSE ${out})
    file(MAKE_DIRECTORY ${out})
    # Links (one page under another name) are left out; man1/ls.1.gz becomes man1_ls.1.
    execute_process(
      COMMAND sh -c "for f in man*/*.gz; do [ -f \"$f\" ] && [ ! -L \"$f\" ] || continue; n=$(echo \"\${f%.gz}\" | tr / _); gzip -dc \"$f\" > \"$1/$n\" || exit 1; done" sh ${out}
      WORKING_DIRECTORY ${TAVREL_MANPAGES_ROOT}/${language}
      RESULT_VARIABLE failed)
    if(failed)
      message(STATUS "manpages-zh (${language}) not found under ${TAVREL_MANPAGES_ROOT}: the real-text tests will fail until it is installed")
    else()
      file(TOUCH ${out}/.done)
    endif()
  endif()
endforeach()

add_library(tavrel_real_pages INTERFACE)
target_include_directories(tavrel_real_pages INTERFACE ${CMAKE_CURRENT_LIST_DIR})
# A cross build's tests run under Wine, which finds the build tree on drive Z:.
if(CMAKE_CROSSCOMPILING)
  set(real_pages_path "Z:${real_pages_dir}")
else()
  set(real_pages_path "${real_pages_dir}")
endif()
target_compile_definitions(tavrel_real_pages INTERFACE TAVREL_REAL_PAGES_DIR="${real_pages_path}")
