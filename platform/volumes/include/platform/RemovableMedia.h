// Mounted removable media and their file-system information, read from the
// kernel's mount table and sysfs.
#pragma once

#include <string>
#include <vector>

namespace vxvolumes {

// Reads the mount table, in the form of /proc/self/mountinfo, into `text`;
// false when it cannot be read.
using MountTableReader = bool (*)(std::string* text);
// Answers whether the block device major:minor (or the disk holding it)
// is removable.
using RemovableDeviceReader = bool (*)(unsigned major, unsigned minor);

// Replace a reader (null restores the default) and return the previous one.
// Each library that carries this code has its own readers.
MountTableReader SetMountTableReader(MountTableReader reader);
RemovableDeviceReader SetRemovableDeviceReader(RemovableDeviceReader reader);
bool DefaultMountTableReader(std::string* text);
bool DefaultRemovableDeviceReader(unsigned major, unsigned minor);

// Mount points, in table order, whose block device is removable or that lie
// under /media/ or /run/media/.
std::vector<std::string> MountedRemovableMedia();

// The mount at `path` (a mount point of the table): removable as above;
// writable when mounted read-write and writable by this process;
// unmountable for optical file systems (iso9660, udf); the mount source as
// the description and the file-system type. False when `path` is no mount
// point.
bool GetFileSystemInfo(const std::string& path, bool* removable, bool* writable, bool* unmountable,
                       std::string* description, std::string* type);

// The last path component ("/" stays "/", a trailing "/" is ignored).
std::string DisplayName(const std::string& path);

}  // namespace vxvolumes
