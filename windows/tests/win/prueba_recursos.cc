// The built program's resources and imports, read back from the .exe with the calls that
// Windows and a user's tools use: the version block (file properties), the manifest (the
// loader's activation context), the icon group, and the DLLs it imports.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "comun/utf16_win.h"
#include "icono/dibujo.h"
#include "soporte/programa_win.h"

namespace zelvo {
namespace {

// Reads the whole version resource of the built .exe into memory. An empty vector means either the
// size query returned 0 or the read failed, so callers can check for emptiness instead of Windows
// error codes.
std::vector<std::uint8_t> bloque_version() {
  const std::wstring ruta = pruebas::ruta_programa_compilado();
  DWORD nada = 0;
  const DWORD tamano = GetFileVersionInfoSizeW(ruta.c_str(), &nada);
  std::vector<std::uint8_t> bloque(tamano);
  if (tamano == 0 || !GetFileVersionInfoW(ruta.c_str(), 0, tamano, bloque.data())) bloque.clear();
  return bloque;
}

// Looks up a named string in the StringFileInfo table, whose key must match the single Translation
// entry checked in BloqueDeVersion. A missing or zero-length string becomes "(ausente)", so a
// failing EXPECT_EQ prints readable text.
std::string cadena_version(std::vector<std::uint8_t>& bloque, const std::string& nombre) {
  void* valor = nullptr;
  UINT largo = 0;
  const std::wstring consulta = ancho("\\StringFileInfo\\0C0A04B0\\" + nombre);
  if (!VerQueryValueW(bloque.data(), consulta.c_str(), &valor, &largo) || largo == 0) return "(ausente)";
  // VerQueryValueW hands back a pointer into bloque, not a copy, so the text is converted to UTF-8
  // while bloque is still alive.
  return estrecho(static_cast<const wchar_t*>(valor));
}

TEST(Recursos, BloqueDeVersion) {
  auto bloque = bloque_version();
  ASSERT_FALSE(bloque.empty());
  VS_FIXEDFILEINFO* fijo = nullptr;
  UINT largo = 0;
  // The root path "\\" returns the fixed-size VS_FIXEDFILEINFO. Each MS/LS word packs two parts as
  // high<<16 | low: MS 0x00000001 is 0.1 and LS 0 is 0.0, giving 0.1.0.0.
  ASSERT_TRUE(VerQueryValueW(bloque.data(), L"\\", reinterpret_cast<void**>(&fijo), &largo));
  EXPECT_EQ(fijo->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fijo->dwFileVersionMS, 0x00000001u);  // 0.1
  EXPECT_EQ(fijo->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fijo->dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fijo->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fijo->dwFileType, static_cast<DWORD>(VFT_APP));

  // A Translation entry is a pair of WORDs (language, code page). The string table key queried by
  // cadena_version is built from this pair.
  struct Traduccion {
    WORD idioma, pagina;
  }* traducciones = nullptr;
  ASSERT_TRUE(VerQueryValueW(bloque.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&traducciones), &largo));
  // Requiring exactly one pair's worth of bytes means the file declares one language only, so no
  // other string table can shadow the one read below.
  ASSERT_EQ(largo, sizeof(Traduccion));
  EXPECT_EQ(traducciones->idioma, 0x0C0A);
  EXPECT_EQ(traducciones->pagina, 1200);

  EXPECT_EQ(cadena_version(bloque, "ProductName"), "Zelvo Zozerodizera");
  EXPECT_EQ(cadena_version(bloque, "FileDescription"), "Zelvo Zozerodizera");
  EXPECT_EQ(cadena_version(bloque, "FileVersion"), "0.1.0");
  EXPECT_EQ(cadena_version(bloque, "ProductVersion"), "0.1.0");
  EXPECT_EQ(cadena_version(bloque, "InternalName"), "ZelvoProductividad");
}

// Maps the .exe as data and image resources without running its code or resolving its imports, so
// its resources can be read in this process. Copying is deleted, so the handle is freed exactly
// once, in the destructor.
class ModuloDatos {
 public:
  ModuloDatos()
      : m_(LoadLibraryExW(pruebas::ruta_programa_compilado().c_str(), nullptr,
                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ModuloDatos() {
    if (m_) FreeLibrary(m_);
  }
  ModuloDatos(const ModuloDatos&) = delete;
  ModuloDatos& operator=(const ModuloDatos&) = delete;
  HMODULE get() const { return m_; }

  // Copies the resource bytes out of the mapped image, so the result stays valid after the module
  // is freed. It returns empty when the resource is missing or cannot be locked.
  std::vector<std::uint8_t> recurso(LPCWSTR tipo, LPCWSTR nombre) const {
    HRSRC r = FindResourceW(m_, nombre, tipo);
    if (!r) return {};
    const HGLOBAL h = LoadResource(m_, r);
    const auto* p = static_cast<const std::uint8_t*>(LockResource(h));
    if (!p) return {};
    return std::vector<std::uint8_t>(p, p + SizeofResource(m_, r));
  }

 private:
  HMODULE m_;
};

TEST(Recursos, ManifiestoConCadaAtributo) {
  ModuloDatos modulo;
  ASSERT_NE(modulo.get(), nullptr);
  // The manifest is compared as raw text, so each fragment below must match byte for byte,
  // including quote style and attribute order.
  const auto bytes = modulo.recurso(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(bytes.empty());
  const std::string texto(bytes.begin(), bytes.end());
  for (const char* parte : {
           R"(name="com.veltranehq.ZelvoProductividad" version="0.1.0.0")",
           "<description>Zelvo Zozerodizera</description>",
           R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
           R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
           R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
           ">true</dpiAware>",
           ">true</longPathAware>",
       }) {
    EXPECT_NE(texto.find(parte), std::string::npos) << parte;
  }
}

// Unlike the text search above, this has the loader parse the manifest: CreateActCtxW fails on XML
// it rejects, and a setting is found only under the namespace it is declared in.
TEST(Recursos, ElCargadorLeeElManifiesto) {
  const std::wstring ruta = pruebas::ruta_programa_compilado();
  ACTCTXW ctx{};
  ctx.cbSize = sizeof(ctx);
  ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  ctx.lpSource = ruta.c_str();
  ctx.lpResourceName = MAKEINTRESOURCEW(1);
  const HANDLE contexto = CreateActCtxW(&ctx);
  ASSERT_NE(contexto, INVALID_HANDLE_VALUE) << GetLastError();
  struct Ajuste {
    const wchar_t* espacio;
    const wchar_t* nombre;
  };
  // Each setting is looked up under the schema namespace of the year it belongs to; asking under
  // the other namespace would not find it.
  for (const Ajuste a :
       {Ajuste{L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"},
        Ajuste{L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware"}}) {
    wchar_t valor[32] = {};
    SIZE_T escrito = 0;
    ASSERT_TRUE(QueryActCtxSettingsW(0, contexto, a.espacio, a.nombre, valor, std::size(valor), &escrito))
        << estrecho(a.nombre) << " " << GetLastError();
    EXPECT_STREQ(valor, L"true");
  }
  ReleaseActCtx(contexto);
}

#pragma pack(push, 2)
// One entry of an RT_GROUP_ICON resource: 4 + 2 + 2 + 4 + 2 = 14 bytes. The 2-byte packing stops
// the compiler padding the struct to 16, which would misplace every entry after the first.
struct EntradaGrupoIcono {
  BYTE ancho, alto, colores, reservado;
  WORD planos, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(Recursos, GrupoDeIconosCincoTamanosDe32Bits) {
  ModuloDatos modulo;
  ASSERT_NE(modulo.get(), nullptr);
  const auto grupo = modulo.recurso(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  // The group begins with a 6-byte header of three WORDs; the entry count is the third, at offset
  // 4.
  ASSERT_GE(grupo.size(), 6u);
  WORD cuantos = 0;
  std::memcpy(&cuantos, grupo.data() + 4, 2);
  ASSERT_EQ(cuantos, 5);
  // With 5 entries the group must be exactly 6 + 5 * 14 = 76 bytes; any other size means extra or
  // truncated entries.
  ASSERT_EQ(grupo.size(), 6u + 5u * sizeof(EntradaGrupoIcono));
  std::vector<int> lados;
  for (WORD k = 0; k < cuantos; ++k) {
    EntradaGrupoIcono e;
    std::memcpy(&e, grupo.data() + 6 + k * sizeof(e), sizeof(e));
    lados.push_back(e.ancho);
    EXPECT_EQ(e.alto, e.ancho);
    EXPECT_EQ(e.bits, 32);

    // The image itself: a 32-bit BMP of double height, its colour rows bottom up, equal to the
    // drawing code's picture.
    const auto imagen = modulo.recurso(RT_ICON, MAKEINTRESOURCEW(e.id));
    // The RT_ICON resource named by the entry's id must be exactly as long as the byte count the
    // group entry records.
    ASSERT_EQ(imagen.size(), e.bytes);
    BITMAPINFOHEADER cabecera;
    std::memcpy(&cabecera, imagen.data(), sizeof(cabecera));
    EXPECT_EQ(cabecera.biWidth, e.ancho);
    // biHeight covers both the colour rows and the mask rows that follow them, hence twice the
    // side.
    EXPECT_EQ(cabecera.biHeight, 2 * e.ancho);
    EXPECT_EQ(cabecera.biBitCount, 32);
    const int n = e.ancho;
    const auto esperados = pixeles_icono_programa(n);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        std::uint32_t p = 0;
        // Bitmap rows run bottom up, so top row j is stored at row n-1-j. For example, with n=16,
        // j=0, i=0 the pixel is read at header + 4 * (15 * 16) = header + 960.
        std::memcpy(&p, imagen.data() + sizeof(cabecera) + 4 * ((n - 1 - j) * n + i), 4);
        ASSERT_EQ(p, esperados[static_cast<std::size_t>(j * n + i)]) << n << ": " << j << "," << i;
      }
    }
  }
  // The comparison is of an ordered vector, so the entries must also appear in ascending size.
  EXPECT_EQ(lados, (std::vector<int>{16, 24, 32, 48, 64}));

  // Windows picks and loads one of them as it would for a window's icon.
  const HICON icono = LoadIconW(modulo.get(), MAKEINTRESOURCEW(1));
  EXPECT_NE(icono, nullptr);
}

// The import directory of the .exe, read from the file.
std::vector<std::string> dlls_importadas() {
  // Parses the PE file from its bytes rather than loading it, so the result is exactly the import
  // table on disk. Only the 64-bit header layout is read.
  std::ifstream archivo(pruebas::ruta_programa_compilado().c_str(), std::ios::binary);
  const std::vector<char> b((std::istreambuf_iterator<char>(archivo)), std::istreambuf_iterator<char>());
  std::vector<std::string> dlls;
  if (b.size() < sizeof(IMAGE_DOS_HEADER)) return dlls;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, b.data(), sizeof(dos));
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, b.data() + dos.e_lfanew, sizeof(nt));
  // The section table starts right after the optional header, whose size is taken from the file
  // header rather than assumed.
  const auto* secciones = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      b.data() + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
      nt.FileHeader.SizeOfOptionalHeader);
  // Turns an RVA into a file offset through the section whose virtual range contains it. For
  // example, RVA 0x5010 in a section at VA 0x5000 with raw data at 0x4400 gives 0x4410; an RVA in
  // no section gives 0.
  const auto desplazamiento = [&](DWORD rva) -> std::size_t {
    for (WORD s = 0; s < nt.FileHeader.NumberOfSections; ++s) {
      const auto& sec = secciones[s];
      if (rva >= sec.VirtualAddress && rva < sec.VirtualAddress + sec.Misc.VirtualSize) {
        return rva - sec.VirtualAddress + sec.PointerToRawData;
      }
    }
    return 0;
  };
  const DWORD rva = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  // Import descriptors form an array ending in a zeroed entry, so the walk stops at the first
  // descriptor whose Name is 0.
  for (std::size_t d = desplazamiento(rva);; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR importacion;
    std::memcpy(&importacion, b.data() + d, sizeof(importacion));
    if (importacion.Name == 0) break;
    // Name is an RVA to a NUL-terminated name, so it is mapped to a file offset and read up to
    // that NUL.
    dlls.emplace_back(b.data() + desplazamiento(importacion.Name));
  }
  return dlls;
}

TEST(Recursos, SoloImportaDllsDelSistema) {
  const auto dlls = dlls_importadas();
  ASSERT_FALSE(dlls.empty());
  wchar_t sistema[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(sistema, MAX_PATH), 0u);
  std::set<std::string> vistas;
  for (const std::string& dll : dlls) {
    std::string minusculas = dll;
    // Lowercases ASCII only, since Windows matches DLL names without regard to case and both the
    // set and the search below need a single case.
    for (char& c : minusculas) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    vistas.insert(minusculas);
    EXPECT_EQ(minusculas.find("lib"), std::string::npos) << dll;  // libstdc++, libgcc, libwinpthread
    // Each import must exist in the system directory, so a DLL shipped beside the program fails
    // here.
    const std::wstring ruta = std::wstring(sistema) + L"\\" + ancho(dll);
    EXPECT_NE(GetFileAttributesW(ruta.c_str()), INVALID_FILE_ATTRIBUTES) << dll << " is not a system DLL";
  }
  // These must all be present; other imports are allowed as long as they passed the
  // system-directory check.
  for (const char* esperada : {"kernel32.dll", "user32.dll", "shell32.dll", "advapi32.dll", "wtsapi32.dll"}) {
    EXPECT_TRUE(vistas.contains(esperada)) << esperada;
  }
}

}  // namespace
}  // namespace zelvo
