// Placeholder for the graphics-side services until they are built; answers "no such function".
#include "platform/machine/services.h"

void resetGraphicsDevices() {}
void graphicsService(Regs& r) { setHighByte(r.ax, 0xFF); }
void mouseService(Regs& r) { setHighByte(r.ax, 0xFF); }
void systemInfoService(Regs& r) { setHighByte(r.ax, 0xFF); }
void residentDriverService(Regs& r) { r.ax = 0xFFFF; }
void mouseDriverService(Regs& r) { r.ax = 0; }
void biosService18(Regs& r) { setHighByte(r.ax, 0xFF); }
