/*
 * Parses the kernel's mount table into records and answers from them which mounts are removable
 * and what is mounted at a path. Nothing is cached: each query reads the table anew through one
 * replaceable reader and asks a second one about devices. A table that cannot be read gives the
 * same answers as an empty one.
 */
#include "platform/RemovableMedia.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vxvolumes {

namespace {

// Never null, since the setters put the default in place of null; callers can therefore call the
// loaded pointer unchecked. Being atomic, it can be swapped while another thread queries.
std::atomic<MountTableReader> g_mountTableReader{&DefaultMountTableReader};
std::atomic<RemovableDeviceReader> g_removableReader{&DefaultRemovableDeviceReader};

struct Mount {
  unsigned major = 0, minor = 0;
  std::string point, options, type, source;
};

// The table's octal escapes ("\040" for a blank) undone.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash, and a first digit of at most 3 keeps the value
    // within a byte (\377 is 255). Anything else is copied unchanged.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::strtol(digits.c_str(), nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// One line: "id parent major:minor root point options [optional...] - type source super".
bool ParseLine(const std::string& line, Mount* m) {
  std::istringstream in(line);
  std::string id, parent, numbers, root, point;
  if (!(in >> id >> parent >> numbers >> root >> point >> m->options)) return false;
  if (sscanf(numbers.c_str(), "%u:%u", &m->major, &m->minor) != 2) return false;
  std::string field;
  // The number of optional fields varies, so they are skipped up to the lone "-". A line that ends
  // first leaves another word in field and is rejected below.
  while (in >> field && field != "-") {
  }
  if (field != "-" || !(in >> m->type >> m->source)) return false;
  // Undone only after the split at blanks; earlier, a mount point with a blank in its name would
  // break into two fields.
  m->point = Unescaped(point);
  m->source = Unescaped(m->source);
  return true;
}

std::vector<Mount> Mounts() {
  std::vector<Mount> mounts;
  std::string text;
  if (!g_mountTableReader.load()(&text)) return mounts;
  std::istringstream lines(text);
  std::string line;
  // Reused for every line: a rejected line may leave it half filled, but an accepted one
  // overwrites all its fields.
  Mount m;
  while (std::getline(lines, line))
    if (ParseLine(line, &m)) mounts.push_back(m);
  return mounts;
}

bool UnderMediaFolder(const std::string& point) {
  return point.rfind("/media/", 0) == 0 || point.rfind("/run/media/", 0) == 0;
}

bool Removable(const Mount& m) {
  // The folder test comes first, so a mount there counts whatever its device. Major 0 marks a
  // mount with no block device, for which the reader is not asked.
  return UnderMediaFolder(m.point) || (m.major != 0 && g_removableReader.load()(m.major, m.minor));
}

bool ReadFlag(const std::string& path) {
  std::ifstream in(path);
  int value = 0;
  return in >> value && value == 1;
}

bool HasOption(const std::string& options, const char* option) {
  std::istringstream in(options);
  std::string item;
  // Whole items are compared, so "ro" is not found inside "errors=remount-ro".
  while (std::getline(in, item, ','))
    if (item == option) return true;
  return false;
}

}  // namespace

MountTableReader SetMountTableReader(MountTableReader reader) {
  return g_mountTableReader.exchange(reader ? reader : &DefaultMountTableReader);
}

RemovableDeviceReader SetRemovableDeviceReader(RemovableDeviceReader reader) {
  return g_removableReader.exchange(reader ? reader : &DefaultRemovableDeviceReader);
}

bool DefaultMountTableReader(std::string* text) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

bool DefaultRemovableDeviceReader(unsigned major, unsigned minor) {
  const std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  char resolved[PATH_MAX];
  // The link must be resolved first: its own parent is /sys/dev/block, while the resolved folder
  // of a partition lies inside its disk's.
  if (!realpath(link.c_str(), resolved)) return false;
  const std::string device = resolved;
  // A partition's flag is its disk's, one folder up.
  return ReadFlag(device + "/removable") || ReadFlag(device.substr(0, device.rfind('/')) + "/removable");
}

std::vector<std::string> MountedRemovableMedia() {
  std::vector<std::string> points;
  for (const Mount& m : Mounts())
    if (Removable(m)) points.push_back(m.point);
  return points;
}

bool GetFileSystemInfo(const std::string& path, bool* removable, bool* writable, bool* unmountable,
                       std::string* description, std::string* type) {
  const std::vector<Mount> mounts = Mounts();
  // The last mount at a point is the one in force.
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    // An exact match with the unescaped mount point: a trailing "/" or a path below the mount
    // finds nothing, and the outputs then stay untouched.
    if (it->point != path) continue;
    if (removable) *removable = Removable(*it);
    if (writable) *writable = HasOption(it->options, "rw") && access(path.c_str(), W_OK) == 0;
    if (unmountable) *unmountable = it->type == "iso9660" || it->type == "udf";
    if (description) *description = it->source;
    if (type) *type = it->type;
    return true;
  }
  return false;
}

std::string DisplayName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // A path of slashes alone has been cut to "/" by now. An empty path falls through and comes back
  // empty.
  if (p == "/") return p;
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace vxvolumes
