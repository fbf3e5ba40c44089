/*
 * A window class that hands mouse, wheel and character messages to the platform::CustomControl
 * pointer kept in the window's user data, and paints by turning the control's draw list into GDI
 * calls. RegisterCustomControlClass must run before such windows are created. AttachCustomControl
 * stores the pointer and asks for a repaint, and WM_DESTROY clears it again.
 */
#include "platform/win32/CustomWindow.h"

#include <windowsx.h>

#include <vector>

namespace win32 {
namespace {

// Null before AttachCustomControl and after WM_DESTROY, so every handler checks it.
platform::CustomControl* ControlOf(HWND window) {
    return reinterpret_cast<platform::CustomControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

COLORREF Ref(platform::Colour c) { return RGB(c.r, c.g, c.b); }

// Draws into a memory bitmap of the client size, filled with the button-face colour, and copies it
// to the screen in one BitBlt.
void Paint(HWND window) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    RECT r{};
    GetClientRect(window, &r);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, r.right, r.bottom);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    FillRect(memory, &r, GetSysColorBrush(COLOR_BTNFACE));
    // WM_GETFONT gives null when the parent uses the system font; then the memory DC keeps its
    // own.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(GetParent(window), WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(memory, font) : nullptr;
    if (platform::CustomControl* control = ControlOf(window))
        PaintDrawList(memory, control->Draw(r.right, r.bottom));
    BitBlt(dc, 0, 0, r.right, r.bottom, memory, 0, 0, SRCCOPY);
    // The old objects go back into the memory DC first, because GDI does not delete a bitmap still
    // selected into a DC.
    if (oldFont) SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(window, &ps);
}

LRESULT CALLBACK CustomProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    platform::CustomControl* control = ControlOf(window);
    // Read for every message. For WM_MOUSEWHEEL these are screen coordinates, hence the
    // ScreenToClient below.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
        case WM_PAINT: Paint(window); return 0;
        case WM_ERASEBKGND: return 1;  // the paint covers it all
        // Makes the dialog manager pass WM_CHAR here rather than keep it for navigation.
        case WM_GETDLGCODE: return DLGC_WANTCHARS;
        case WM_LBUTTONDOWN:
            if (control && control->TakesKeys()) SetFocus(window);
            // With capture, moves and the button-up still arrive when a drag leaves the window.
            SetCapture(window);
            if (control) control->MouseDown(x, y);
            return 0;
        case WM_MOUSEMOVE: {
            // TME_LEAVE fires once per request, so it is re-armed on every move.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
            TrackMouseEvent(&track);
            if (control) control->MouseMove(x, y);
            return 0;
        }
        case WM_LBUTTONUP:
            if (GetCapture() == window) ReleaseCapture();
            if (control) control->MouseUp(x, y);
            return 0;
        case WM_MOUSELEAVE:
            if (control) control->MouseLeave();
            return 0;
        case WM_MOUSEWHEEL: {
            // Whole notches; what is left over waits for the next message.
            static int rest = 0;
            rest += GET_WHEEL_DELTA_WPARAM(wParam);
            // Deltas of 60 then 60 give 0 steps (rest 60), then 1 step (rest 0). A delta of -180
            // gives -1 step and leaves -60. The rest is a function static, so every window of this
            // class shares it.
            const int steps = rest / WHEEL_DELTA;
            rest -= steps * WHEEL_DELTA;
            POINT p{x, y};
            ScreenToClient(window, &p);
            if (control && steps) control->Wheel(p.x, p.y, steps);
            return 0;
        }
        case WM_CHAR:
            // Only ASCII goes to the control. A character it does not take falls through to
            // DefWindowProcA.
            if (control && wParam < 0x80 && control->Key(static_cast<char>(wParam))) return 0;
            break;
        case WM_DESTROY:
            // Unhooks the control's invalidate callback and the pointer, so later messages to the
            // dying window do not reach the control.
            if (control) control->SetInvalidate(nullptr);
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            break;
        default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void RegisterCustomControlClass() {
    // The static runs the lambda once, and later calls return at once. A failed registration is
    // not reported.
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = CustomProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = platform::kCustomControlClass;
        return RegisterClassExA(&wc) != 0;
    }();
    (void)registered;
}

void AttachCustomControl(HWND window, platform::CustomControl* control) {
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
    // FALSE: the paint covers the whole background anyway.
    InvalidateRect(window, nullptr, FALSE);
}

void PaintDrawList(HDC dc, const platform::DrawList& list) {
    using Kind = platform::DrawOp::Kind;
    using Align = platform::DrawOp::Align;
    SetBkMode(dc, TRANSPARENT);
    // The stock DC brush takes each op's colour through SetDCBrushColor, so no brush is created or
    // deleted.
    HGDIOBJ brush = GetStockObject(DC_BRUSH);
    std::vector<POINT> points;
    for (const platform::DrawOp& op : list.ops) {
        const COLORREF colour = Ref(op.colour);
        switch (op.kind) {
            case Kind::FillRect:
            case Kind::FrameRect: {
                SetDCBrushColor(dc, colour);
                // w and h are sizes, and RECT's right and bottom lie just outside the filled area.
                const RECT r{op.x, op.y, op.x + op.w, op.y + op.h};
                if (op.kind == Kind::FillRect)
                    FillRect(dc, &r, static_cast<HBRUSH>(brush));
                else
                    FrameRect(dc, &r, static_cast<HBRUSH>(brush));
                break;
            }
            case Kind::Text:
                SetTextColor(dc, colour);
                SetTextAlign(dc, TA_TOP | (op.align == Align::Right    ? TA_RIGHT
                                           : op.align == Align::Centre ? TA_CENTER
                                                                       : TA_LEFT));
                TextOutA(dc, op.x, op.y, op.text.c_str(), static_cast<int>(op.text.size()));
                break;
            case Kind::Line:
            case Kind::Polyline: {
                // One pen per op, deleted once the old pen is back in the DC.
                HPEN pen = CreatePen(op.pen == platform::DrawOp::Pen::Dash ? PS_DASH : PS_SOLID, 1, colour);
                HGDIOBJ old = SelectObject(dc, pen);
                if (op.kind == Kind::Line) {
                    // LineTo stops short of its end point; one more takes it in.
                    const int dx = op.w > 0 ? 1 : op.w < 0 ? -1 : 0, dy = op.h > 0 ? 1 : op.h < 0 ? -1 : 0;
                    MoveToEx(dc, op.x, op.y, nullptr);
                    LineTo(dc, op.x + op.w + dx, op.y + op.h + dy);
                } else {
                    // The points vector is reused across ops. op.first and op.count select a span
                    // of list.points.
                    points.resize(op.count);
                    for (std::size_t i = 0; i < op.count; ++i)
                        points[i] = POINT{list.points[op.first + i].x, list.points[op.first + i].y};
                    Polyline(dc, points.data(), static_cast<int>(points.size()));
                }
                SelectObject(dc, old);
                DeleteObject(pen);
                break;
            }
        }
    }
}

}  // namespace win32
