// What the tray program needs from the desktop, under a real display: a window, a tray icon
// drawn in code, and a copy of the screen that holds what that window painted.
#include <windows.h>
// windows.h first: the other Win32 headers build on it.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The window paints this colour, and the screen-copy test waits for it at the window's centre
// pixel.
constexpr COLORREF kColor = RGB(0x20, 0xC0, 0x60);
constexpr int kLado = 160;

// Each paint fills the kLado square at the client origin with kColor; the window is exactly that
// size, so it is covered completely. All other messages go to the default procedure.
LRESULT CALLBACK procedimiento(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH brocha = CreateSolidBrush(kColor);
    RECT r{0, 0, kLado, kLado};
    FillRect(dc, &r, brocha);
    DeleteObject(brocha);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Dispatches everything already queued for this thread without blocking, and returns once the
// queue is empty.
void bombear_mensajes() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

class Ventana {
 public:
  Ventana() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = procedimiento;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PruebaGuiPlataforma";
    clase_ = RegisterClassExW(&wc);
    // A topmost popup at screen origin (0,0) keeps the sampled pixel inside it and uncovered; the
    // tool-window style keeps it off the taskbar.
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"PruebaGuiPlataforma", L"Prueba", WS_POPUP, 0,
                            0, kLado, kLado, nullptr, nullptr, wc.hInstance, nullptr);
  }
  // The window is destroyed before the class is unregistered, because a class cannot be
  // unregistered while windows of it still exist.
  ~Ventana() {
    if (hwnd_) DestroyWindow(hwnd_);
    if (clase_) UnregisterClassW(L"PruebaGuiPlataforma", GetModuleHandleW(nullptr));
  }
  Ventana(const Ventana&) = delete;
  Ventana& operator=(const Ventana&) = delete;
  HWND hwnd() const { return hwnd_; }

 private:
  ATOM clase_ = 0;
  HWND hwnd_ = nullptr;
};

// A 16x16 icon from two bitmaps made in memory: 32-bit colour with alpha, and a mask.
HICON dibujar_icono() {
  // Every pixel is opaque (alpha byte 0xFF), with a white diagonal at indices i*16+i.
  std::vector<std::uint32_t> pixeles(16 * 16, 0xFF2060C0u);
  for (int i = 0; i < 16; ++i) pixeles[i * 16 + i] = 0xFFFFFFFFu;
  HBITMAP color = CreateBitmap(16, 16, 1, 32, pixeles.data());
  // A 1-bit mask row of 16 pixels takes 2 bytes, so 16 rows need 32 bytes.
  std::vector<std::uint8_t> mascara(16 * 2, 0);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, mascara.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icono = CreateIconIndirect(&info);
  // CreateIconIndirect makes its own copies of the bitmaps, so these can be deleted at once.
  DeleteObject(color);
  DeleteObject(mask);
  return icono;
}

TEST(GuiPlataforma, IconoDeBandejaDibujadoEnCodigo) {
  Ventana v;
  ASSERT_NE(v.hwnd(), nullptr);
  HICON icono = dibujar_icono();
  ASSERT_NE(icono, nullptr);
  ICONINFO leido{};
  ASSERT_TRUE(GetIconInfo(icono, &leido));
  BITMAP bm{};
  GetObjectW(leido.hbmColor, sizeof(bm), &bm);
  EXPECT_EQ(bm.bmWidth, 16);
  // GetIconInfo hands back bitmaps that the caller owns and must delete.
  DeleteObject(leido.hbmColor);
  DeleteObject(leido.hbmMask);

  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = v.hwnd();
  nid.uID = 1;
  nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  nid.uCallbackMessage = WM_APP + 1;
  nid.hIcon = icono;
  wcscpy_s(nid.szTip, L"Prueba de bandeja");
  EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  // The modify sends only the tip, so the shell keeps the icon and callback already given.
  nid.uFlags = NIF_TIP;
  wcscpy_s(nid.szTip, L"Otro texto");
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  DestroyIcon(icono);
}

TEST(GuiPlataforma, CopiaDePantallaConBitBlt) {
  Ventana v;
  ASSERT_NE(v.hwnd(), nullptr);
  ShowWindow(v.hwnd(), SW_SHOWNOACTIVATE);
  UpdateWindow(v.hwnd());

  const int ancho = GetSystemMetrics(SM_CXSCREEN), alto = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(ancho, kLado);
  ASSERT_GT(alto, kLado);

  HDC pantalla = GetDC(nullptr);
  ASSERT_NE(pantalla, nullptr);
  HDC memoria = CreateCompatibleDC(pantalla);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = ancho;
  bi.bmiHeader.biHeight = -alto;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(pantalla, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HGDIOBJ anterior = SelectObject(memoria, dib);

  // The X server shows the window asynchronously: copy until its colour appears, up to a
  // deadline, handling messages while waiting.
  const auto* px = static_cast<const std::uint32_t*>(bits);
  // In a 32-bit DIB, the value read as a little-endian word has red in bits 16–23, while COLORREF
  // keeps red in its low byte, so the channels are reassembled.
  const std::uint32_t esperado = (GetRValue(kColor) << 16) | (GetGValue(kColor) << 8) | GetBValue(kColor);
  std::uint32_t visto = 0;
  const DWORD limite = GetTickCount() + 10000;
  do {
    bombear_mensajes();
    ASSERT_TRUE(BitBlt(memoria, 0, 0, ancho, alto, pantalla, 0, 0, SRCCOPY));
    // Makes sure any batched GDI work into the DIB section is finished before its bits are read.
    GdiFlush();
    // Rows are top-down, so the centre is row 80 and column 80 (index 80*ancho+80); the alpha byte
    // is masked off.
    visto = px[(kLado / 2) * ancho + kLado / 2] & 0xFFFFFFu;
    if (visto == esperado) break;
    // Sleeps up to 50 ms, or until input arrives, before copying again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  } while (GetTickCount() < limite);
  EXPECT_EQ(visto, esperado);

  // The DIB is deselected first, because a bitmap still selected into a DC cannot be deleted.
  SelectObject(memoria, anterior);
  DeleteObject(dib);
  DeleteDC(memoria);
  ReleaseDC(nullptr, pantalla);
}

}  // namespace
