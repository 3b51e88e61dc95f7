# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(simdjson REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
# libyaml: large YAML files that are only read are walked as its events (node lists and counts)
# or read into a flat tree (base/yaml_doc.h).
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

# cpp-httplib: Debian builds it as a shared library (with OpenSSL and zlib) described by pkg-config.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(httplib::httplib INTERFACE IMPORTED)
target_link_libraries(httplib::httplib INTERFACE PkgConfig::HTTPLIB)

if(TARGET yaml-cpp::yaml-cpp)
  set(ZOREL_YAML yaml-cpp::yaml-cpp)
else()
  set(ZOREL_YAML yaml-cpp)
endif()

# The window (src/ui and its tests only).
if(ZOREL_GUI)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg DBus)
  # The global shortcut's key grab on X11.
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
endif()

# QR codes (src/qr).
find_package(ZXing REQUIRED)
