# The start page's AssetTable, made at build time: the text files in www/ are filled with
# this build's hosts, every file is compressed as one Brotli stream, and the hash source of
# the page script is computed over the bytes the local server sends. Nothing is decoded until
# a request asks (libbrotlidec, linked into velmora_context).
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
add_executable(velmora_asset_table_gen "${PROJECT_SOURCE_DIR}/tools/asset_table_gen.cpp")
target_link_libraries(velmora_asset_table_gen PRIVATE PkgConfig::BROTLIENC PkgConfig::SODIUM)

set(velmora_www "${PROJECT_SOURCE_DIR}/www")
set(velmora_www_out "${PROJECT_BINARY_DIR}/generated/www")
configure_file("${velmora_www}/index.html.in" "${velmora_www_out}/index.html" @ONLY)
configure_file("${velmora_www}/boot.js.in" "${velmora_www_out}/boot.js" @ONLY)
configure_file("${velmora_www}/start.css" "${velmora_www_out}/start.css" COPYONLY)
configure_file("${velmora_www}/Inter-600.woff2" "${velmora_www_out}/Inter-600.woff2" COPYONLY)

set(velmora_asset_files
  "/index.html=${velmora_www_out}/index.html"
  "/boot.js=${velmora_www_out}/boot.js"
  "/start.css=${velmora_www_out}/start.css"
  "/Inter-600.woff2=${velmora_www_out}/Inter-600.woff2")
set(velmora_asset_table_cpp "${PROJECT_BINARY_DIR}/generated/context/start_page_assets.cpp")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/generated/context")
add_custom_command(
  OUTPUT "${velmora_asset_table_cpp}"
  COMMAND velmora_asset_table_gen "${velmora_asset_table_cpp}" /boot.js ${velmora_asset_files}
  DEPENDS velmora_asset_table_gen
          "${velmora_www_out}/index.html" "${velmora_www_out}/boot.js"
          "${velmora_www_out}/start.css" "${velmora_www_out}/Inter-600.woff2"
  COMMENT "Compressing the start page into the asset table"
  VERBATIM)
target_sources(velmora_context PRIVATE "${velmora_asset_table_cpp}")
