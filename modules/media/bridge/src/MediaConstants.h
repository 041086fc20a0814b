// Audio format codes and channel layout tags: four-character codes read as
// big-endian 32-bit integers, and (layout number << 16) | channel count.
#pragma once

#include <cstdint>

// Each character is widened to unsigned before it is shifted, so the shift by 24 cannot overflow a
// signed int. 'l', 'p', 'c', 'm' gives 0x6C70636D. Arguments must lie in 0 to 255, since a
// negative char would spread ones over the higher bytes.
#define VX_FOURCC(a, b, c, d) \
  ((static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(c) << 8) | \
   static_cast<uint32_t>(d))

// Two families of values share this enum without colliding: the format codes begin with a
// printable character, so their top byte is at least 0x2E, while the layout tags have a top byte
// of 0. The fixed 32-bit type holds both.
enum VxMediaConstant : uint32_t {
  VxAudioFormatLinearPCM = VX_FOURCC('l', 'p', 'c', 'm'),
  VxAudioFormatAC3 = VX_FOURCC('a', 'c', '-', '3'),
  VxAudioFormat60958AC3 = VX_FOURCC('c', 'a', 'c', '3'),
  VxAudioFormatAppleIMA4 = VX_FOURCC('i', 'm', 'a', '4'),
  // The space is part of the code, which must fill four bytes: 0x61616320.
  VxAudioFormatMPEG4AAC = VX_FOURCC('a', 'a', 'c', ' '),
  VxAudioFormatMPEG4CELP = VX_FOURCC('c', 'e', 'l', 'p'),
  VxAudioFormatMPEG4HVXC = VX_FOURCC('h', 'v', 'x', 'c'),
  VxAudioFormatMPEG4TwinVQ = VX_FOURCC('t', 'w', 'v', 'q'),
  // Case counts, as the codes are compared as numbers: 'M' is 0x4D and 'm' is 0x6D.
  VxAudioFormatMACE3 = VX_FOURCC('M', 'A', 'C', '3'),
  VxAudioFormatMACE6 = VX_FOURCC('M', 'A', 'C', '6'),
  VxAudioFormatULaw = VX_FOURCC('u', 'l', 'a', 'w'),
  VxAudioFormatALaw = VX_FOURCC('a', 'l', 'a', 'w'),
  VxAudioFormatQDesign = VX_FOURCC('Q', 'D', 'M', 'C'),
  VxAudioFormatQDesign2 = VX_FOURCC('Q', 'D', 'M', '2'),
  VxAudioFormatQUALCOMM = VX_FOURCC('Q', 'c', 'l', 'p'),
  VxAudioFormatMPEGLayer1 = VX_FOURCC('.', 'm', 'p', '1'),
  VxAudioFormatMPEGLayer2 = VX_FOURCC('.', 'm', 'p', '2'),
  VxAudioFormatMPEGLayer3 = VX_FOURCC('.', 'm', 'p', '3'),
  VxAudioFormatTimeCode = VX_FOURCC('t', 'i', 'm', 'e'),
  VxAudioFormatMIDIStream = VX_FOURCC('m', 'i', 'd', 'i'),
  VxAudioFormatParameterValueStream = VX_FOURCC('a', 'p', 'v', 's'),
  VxAudioFormatAppleLossless = VX_FOURCC('a', 'l', 'a', 'c'),
  VxAudioFormatMPEG4AAC_HE = VX_FOURCC('a', 'a', 'c', 'h'),
  VxAudioFormatMPEG4AAC_LD = VX_FOURCC('a', 'a', 'c', 'l'),
  VxAudioFormatMPEG4AAC_ELD = VX_FOURCC('a', 'a', 'c', 'e'),
  VxAudioFormatMPEG4AAC_ELD_SBR = VX_FOURCC('a', 'a', 'c', 'f'),
  VxAudioFormatMPEG4AAC_HE_V2 = VX_FOURCC('a', 'a', 'c', 'p'),
  VxAudioFormatMPEG4AAC_Spatial = VX_FOURCC('a', 'a', 'c', 's'),
  VxAudioFormatAMR = VX_FOURCC('s', 'a', 'm', 'r'),
  VxAudioFormatAudible = VX_FOURCC('A', 'U', 'D', 'B'),
  VxAudioFormatiLBC = VX_FOURCC('i', 'l', 'b', 'c'),
  VxAudioFormatAES3 = VX_FOURCC('a', 'e', 's', '3'),
  // The last two bytes are the numbers 0 and 17, not characters, giving 0x6D730011.
  VxAudioFormatDVIIntelIMA = VX_FOURCC('m', 's', 0, 17),
  VxAudioFormatMicrosoftGSM = VX_FOURCC('m', 's', 0, 49),
  // 100 << 16 is 6553600, so the tag is 6553601, or 0x00640001.
  VxAudioChannelLayoutTag_Mono = (100 << 16) | 1,
  VxAudioChannelLayoutTag_Stereo = (101 << 16) | 2,
  VxAudioChannelLayoutTag_StereoHeadphones = (102 << 16) | 2,
  VxAudioChannelLayoutTag_MatrixStereo = (103 << 16) | 2,
  VxAudioChannelLayoutTag_MidSide = (104 << 16) | 2,
  VxAudioChannelLayoutTag_XY = (105 << 16) | 2,
  VxAudioChannelLayoutTag_Binaural = (106 << 16) | 2,
  VxAudioChannelLayoutTag_Ambisonic_B_Format = (107 << 16) | 4,
  // Carries the same four channels as the tag above, so only the layout number tells them apart. A
  // channel count cannot be turned back into a tag.
  VxAudioChannelLayoutTag_Quadraphonic = (108 << 16) | 4,
  VxAudioChannelLayoutTag_Pentagonal = (109 << 16) | 5,
  VxAudioChannelLayoutTag_Hexagonal = (110 << 16) | 6,
  VxAudioChannelLayoutTag_Octagonal = (111 << 16) | 8,
  VxAudioChannelLayoutTag_Cube = (112 << 16) | 8,
};

// The channel count a layout tag carries (its low 16 bits).
int ChannelsOfLayoutTag(uint32_t tag);
