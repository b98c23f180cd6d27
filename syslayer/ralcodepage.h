// The process-wide selected code page (selection only; no locale is changed).
#pragma once

// Selects 932, 936, 949, 950 or 1252: 0; any other page: -1, selection kept.
int ralSetCodePage(int codePage);
// The selected page when it is a double-byte one (932, 936, 949, 950), else 0.
int ralGetCodePage();
// Same contract as ralGetCodePage.
int ralCurrentMbcp();
