// Fixed identities of the control module: stored in registries and type
// libraries of the programs that use the control, so they never change.
#pragma once
#include <windows.h>

// Class id {7E364CF4-B4CC-4D6C-9A17-E2C4B8BC0000}
constexpr CLSID CLSID_JovMediaPlayerXCtrl = {
    0x7e364cf4, 0xb4cc, 0x4d6c, {0x9a, 0x17, 0xe2, 0xc4, 0xb8, 0xbc, 0x00, 0x00}};
// Property page {2EF5EB62-A070-4E8E-84CD-509EB44F7276}
constexpr CLSID CLSID_JovMediaPlayerXPropPage = {
    0x2ef5eb62, 0xa070, 0x4e8e, {0x84, 0xcd, 0x50, 0x9e, 0xb4, 0x4f, 0x72, 0x76}};
// Type library {68DC8237-460F-4388-98E1-E6B07FF60000}, version 4.0
constexpr GUID LIBID_JovMediaPlayerXLib = {
    0x68dc8237, 0x460f, 0x4388, {0x98, 0xe1, 0xe6, 0xb0, 0x7f, 0xf6, 0x00, 0x00}};
constexpr WORD kJovTypeLibMajor = 4;
constexpr WORD kJovTypeLibMinor = 0;
// Dispatch interface _DJovMediaPlayerX {6F5B7CEF-C58E-40C0-A70D-4C42A1490000}
constexpr IID DIID_DJovMediaPlayerX = {
    0x6f5b7cef, 0xc58e, 0x40c0, {0xa7, 0x0d, 0x4c, 0x42, 0xa1, 0x49, 0x00, 0x00}};
// Event interface _DJovMediaPlayerXEvents {21D940A7-136B-4332-A4E5-9083469B0000}
constexpr IID DIID_DJovMediaPlayerXEvents = {
    0x21d940a7, 0x136b, 0x4332, {0xa4, 0xe5, 0x90, 0x83, 0x46, 0x9b, 0x00, 0x00}};

constexpr char kJovControlProgId[] = "JOVMEDIAPLAYERX.JovMediaPlayerXCtrl.1";
constexpr char kJovPropPageProgId[] = "JOVMEDIAPLAYER.JovMediaPlayerPropPage.1";

// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE | SETCLIENTSITEFIRST
constexpr DWORD kJovControlMiscStatus = 0x00020191;
// Version of the persisted properties (4.0).
constexpr DWORD kJovPersistVersion = 0x00040000;

// Message the control's window receives when the graph has events queued.
constexpr UINT WM_JOV_GRAPHNOTIFY = WM_APP + 1;
// Message the control's window receives with a Windows Media status record.
constexpr UINT WM_JOV_WMSTATUS = WM_APP + 2;
// Message the control's window receives when a still picture's read has
// ended; wParam is the read's number.
constexpr UINT WM_JOV_STILLREAD = WM_APP + 3;
