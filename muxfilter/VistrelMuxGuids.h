// Class ids and the maker's filter category that the "3D Camera" filter
// library registers (CLSID_StereoCamera itself lives with the multiplexer).
#pragma once
#include <windows.h>

// {77516B8A-47DB-4572-9FF0-F173FA385542}: listed in the maker's category as
// "3D Multiplexer"; no class factory serves it.
static const CLSID CLSID_StereoMultiplexer = {
    0x77516b8a, 0x47db, 0x4572, {0x9f, 0xf0, 0xf1, 0x73, 0xfa, 0x38, 0x55, 0x42}};

// {CD9E07C7-3A59-4AD8-8C90-9BA233B90003}: the maker's filter category "Vistrel".
static const GUID VistrelFilterCategory = {
    0xcd9e07c7, 0x3a59, 0x4ad8, {0x8c, 0x90, 0x9b, 0xa2, 0x33, 0xb9, 0x00, 0x03}};
