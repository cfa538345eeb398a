# Build settings: compiled into the program through config/build_config.h.
# Nothing reads them at run time from the environment, a file or the command line.
set(VELMORA_PORTAL_DOMAIN "velmora.se" CACHE STRING "Portal domain")
set(VELMORA_APP_HOST "app.velmora.se" CACHE STRING "Portal's app host")
set(VELMORA_START_HOST "start.velmora.se" CACHE STRING "Portal's start host")
set(VELMORA_LEGACY_HOST "portal.velmora.com" CACHE STRING "Legacy portal host")
set(VELMORA_CHALLENGE_HOST "challenge.velmora.net" CACHE STRING "Bot-challenge host")
set(VELMORA_UPDATE_ENDPOINT "https://dl.velmora.se/latest.json" CACHE STRING "Update endpoint")
set(VELMORA_WEB_DOMAIN "velmora.se" CACHE STRING "Product's web domain")
set(VELMORA_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDYwQkYzNzg2Q0VGRDBBNUMKUldSY0N2M09oamUvWUhLSThLRElVZlFReVRDUnYzdFB2TTRUamRIUkNhSFFYbEk3K1ZpZVZkM3cK"
    CACHE STRING "Update public key (Base64 of the minisign public key file)")
set(VELMORA_UPDATE_CA_FILE "" CACHE FILEPATH
    "Extra trust anchors (PEM) for the update server; empty: the system's alone")
# The program that asks for administrator rights; only the restart test build has another.
set(VELMORA_UPDATE_PKEXEC "/usr/bin/pkexec")
set(VELMORA_LOCAL_SCHEME "velmora" CACHE STRING "Scheme of the shell's own pages")
