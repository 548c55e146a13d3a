// Packages carried by the test executable, and archives made by an independent writer.
#include "tests/support/packages_posix.h"

#include <cstdlib>
#include <filesystem>

#include "package/package_check.h"
#include "platform/posix/system_calls.h"
#include "tests/support/test_folder.h"
#include "tools/packages/package_builder.h"

namespace testing_support {

// Builds installer packages for tests, serves one as the program's own resource, and makes ZIP
// archives through a short Python script. The payload description is serialized first and then
// goes through the same string builder. The carried package is kept in a static string that the
// replaced lookup reads at call time, so the string must stay unchanged while a returned view is
// in use.
std::string smallPackage(const std::string& payload) {
  tools::PackageSettings settings;
  settings.dictionarySize = 1u << 16;
  settings.preset = 1;
  return tools::buildPackage(payload, settings);
}

std::string smallPackage(const install::PayloadDescription& payload) {
  return smallPackage(install::serializePayload(payload));
}

namespace {
std::string carried;
}  // namespace

void carryPackage(std::string package) {
  carried = std::move(package);
  platform::posix::systemCalls().findResource = [](const char* type, unsigned id) {
    if (std::string(type) != install::PATCHDATA_TYPE || id != IDR_PATCHDATA) {
      return platform::ResourceView{};
    }
    return platform::ResourceView{true, reinterpret_cast<const unsigned char*>(carried.data()),
                                  static_cast<std::uint32_t>(carried.size())};
  };
}

bool makeZip(const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& members) {
  std::string script = "import zipfile\nwith zipfile.ZipFile('" + name +
                       "', 'w', zipfile.ZIP_DEFLATED) as z:\n";
  for (const auto& [member, content] : members) {
    script += "    z.writestr('" + member + "', '" + content + "')\n";
  }
  // Keeps the "with" block valid Python when `members` is empty, so an empty archive can be made
  // too.
  script += "    pass\n";
  writeFile("make_zip.py", script);
  const bool made = std::system("python3 make_zip.py") == 0;
  std::filesystem::remove("make_zip.py");
  return made;
}

}  // namespace testing_support
