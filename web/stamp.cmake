# Writes the service worker (SW_TEMPLATE to SITE/sw.js) with the list of the site's files
# and a version made from their contents, so that every build with other files caches
# anew. Run as cmake -DSITE=... -DSW_TEMPLATE=... -P stamp.cmake, after the other files.
file(GLOB files RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(contents "")
set(listed "'./'")
foreach(f ${files})
  file(SHA256 ${SITE}/${f} hash)
  string(APPEND contents "${f} ${hash}\n")
  string(APPEND listed ", '${f}'")
endforeach()
string(SHA256 version "${contents}")
string(SUBSTRING ${version} 0 16 SITE_VERSION)
set(SITE_FILES ${listed})
configure_file(${SW_TEMPLATE} ${SITE}/sw.js @ONLY)
