// The XMP toolkit inside libexiv2, set up once a process for every user of
// the metadata library (the codec plug-in, the engines that read a photo's
// EXIF properties), each of which carries its own copy of this code.
#pragma once

namespace vximageio {

// Sets the toolkit up unless some user of the process already did, before
// any use of Exiv2 that may reach it. libexiv2 stays mapped from then on,
// so that the toolkit, its namespaces and the lock given to it are made
// once, whichever user comes first, loaded and unloaded as often as they
// are; the toolkit is ended once, as the process ends. The user whose call
// sets it up stays mapped too: the toolkit's lock and its end are its code.
// The panorama namespace ("GPano") is registered with it. Safe on any thread of
// one user; two users' first calls must not meet (as libexiv2's own set-up).
void UseXmpToolkit();

// Keeps the library holding this code mapped until the process ends, for a
// caller that hands libexiv2 a function of its own (a log handler).
void KeepOwnCodeMapped();

}  // namespace vximageio
