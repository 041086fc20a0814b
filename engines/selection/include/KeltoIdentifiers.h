// The interface identifiers of the selection engine. The factory accepts the
// first five; the three _EX identifiers are answered only by the
// QueryInterface of the object whose second interface they name. Both sides
// compare all 24 bytes (IsEqualInterfaceId).
//
//   identifier               object                  answered by
//   IID_SMART_LASSO          smart lasso             factory, its QueryInterface
//   IID_MAGIC_SELECTION      brush magic selection   factory, its QueryInterface
//   IID_SOFT_MASKING         soft masking            factory, its QueryInterface
//   IID_POST_PROCESSING      mask post-processing    factory, its QueryInterface
//   IID_MAGIC_WAND           magic wand              factory, its QueryInterface
//   IID_MAGIC_SELECTION_EX   magic selection's IMagicSelectionEx
//   IID_SMART_LASSO_EX       smart lasso's ISmartLassoEx
//   IID_SOFT_MASKING_EX      soft masking's ISoftMaskingEx
#pragma once

#include "platform/VxInterfaceId.h"

inline constexpr VxInterfaceId IID_SMART_LASSO = {
    0x5DCE2177u, 0x5BAC, 0x4BC1, {0x92, 0x30, 0xBA, 0xDB, 0xE8, 0x7A, 0xAB, 0x83}, 0};
inline constexpr VxInterfaceId IID_MAGIC_SELECTION = {
    0x2B3357F9u, 0x601E, 0x474D, {0x80, 0xBF, 0x60, 0xD2, 0xA3, 0x7E, 0xCD, 0x6F}, 0};
inline constexpr VxInterfaceId IID_SOFT_MASKING = {
    0x76C8231Au, 0x9E63, 0x4BE2, {0x8A, 0x22, 0xEA, 0xF7, 0xA4, 0x98, 0xE6, 0x6E}, 0};
inline constexpr VxInterfaceId IID_POST_PROCESSING = {
    0xF046732Eu, 0xD472, 0x401A, {0x9F, 0x5A, 0xAA, 0x4A, 0x66, 0xB2, 0x64, 0xE0}, 0};
inline constexpr VxInterfaceId IID_MAGIC_WAND = {
    0x906A9FE2u, 0x3E71, 0x4122, {0x8D, 0x20, 0x29, 0x1D, 0xDE, 0x8C, 0x07, 0x4D}, 0};
inline constexpr VxInterfaceId IID_MAGIC_SELECTION_EX = {
    0xB5D3F0A7u, 0xEEAB, 0x470F, {0x92, 0x80, 0x9C, 0x81, 0xFD, 0x1F, 0x32, 0xED}, 0};
inline constexpr VxInterfaceId IID_SMART_LASSO_EX = {
    0xAB460783u, 0xA3A4, 0x4BFC, {0xA4, 0xB9, 0x46, 0x78, 0xE8, 0x88, 0x83, 0xB7}, 0};
inline constexpr VxInterfaceId IID_SOFT_MASKING_EX = {
    0xF93F52F0u, 0x787B, 0x4060, {0xA1, 0xE4, 0x8D, 0x85, 0x2B, 0xEA, 0xA1, 0x1A}, 0};
