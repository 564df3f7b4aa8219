// The kitchen of kitchenview (tests 5 and 6): drawing primitives, the placement of units along
// the walls, the units themselves, the tiling rule, the room shell and the turning frame.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include "kitchen_room.h"
#include "kitchenview.h"

// Draws a turning kitchen in immediate-mode OpenGL. Units take size and position from shared
// globals (wideM, highM, deepM, floorUp, fromLorF, inset) instead of parameters, so a caller sets
// these first, and placeUnit turns them into a rotation and a corner against the chosen wall.
// Larger units call smaller ones with the globals changed in between. Tiled surfaces go through
// tileSurface, which plans the runs of tiles and then emits textured quads. drawKitchen runs one
// frame: backdrop, turn, camera, colours, units in an order that depends on the wall faced, then
// the shell.
float roomWidth, roomHight, roomDepth;
float wallL, wallR, wallF, wallB;
float viewSide;
// rotator is the summed turn, rotate2 the same turn brought into 0 to 360 for choosing a wall, and
// angleX the step of the current frame alone.
float rotator, rotate2, angleX;
// Nonzero makes rectangle and boxA fill quads; zero makes them draw outlines. Units that raise it
// put it back to 0 when done, so later drawing is in outline unless it sets the flag again.
float shadeIt;
// fromLorF is the distance along the wall, fromWall the gap left behind a table or chair. inset is
// measured outward from the wall plane, so a negative inset stands in the room.
float fromLorF, fromWall;
float wideM, highM, deepM, floorUp, inset, wide2;
float upBarIn, deepLS, shelfHi, thickTB, chairHi, cbackHi, wideL;
int doHandle;
int lines;
float frontLAlign, bakRAlign, upAlign, downAlign;
// End sizes in tiles left by planAlong: newBR for the start of the run, newFL for its far end. A
// tileSurface call can overwrite both, the floor included, so read them before tiling anything
// else.
float newFL = 1, newBR = 1;

// framer, frameg and frameb are the working colour of frameW, which units change freely. The fram2
// set is the resting colour they put back afterwards, so setRoom has to give both sets the same
// values.
float wall1r, wall1g, wall1b, ceilr, ceilg, ceilb, framer, frameg, frameb;
float fram2r, fram2g, fram2b, cdorr, cdorg, cdorb, handr, handg, handb;
float plinr, pling, plinb, wedgr, wedgg, wedgb, tedgr, tedgg, tedgb;
float tlegr, tlegg, tlegb, ctopr, ctopg, ctopb, clegr, clegg, clegb;
float doorr, doorg, doorb;

// ---- Primitives ----------------------------------------------------------------------

// One rectangle through four corners and back to the first: quads or an outline.
static void rectangle(const float corner[4][3])
{
    static const float st[5][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}};
    glPushMatrix();
    // A line strip needs the fifth vertex to close the outline. With GL_QUADS four vertices
    // complete the quad and GL ignores the incomplete fifth, so one loop serves both modes.
    glBegin(shadeIt != 0 ? GL_QUADS : GL_LINE_STRIP);
    glNormal3f(0, 1, 0);
    for (int k = 0; k < 5; k++) {
        glTexCoord2f(st[k][0], st[k][1]);
        glVertex3fv(corner[k % 4]);
    }
    glEnd();
    glPopMatrix();
    lines += 4;
}

void sidex(float x2, float y1, float y2, float z1, float z2)
{
    const float c[4][3] = {{x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}, {x2, y1, z1}};
    rectangle(c);
}

// The first x is ignored: a side lies in the single plane x2. The extra parameter only gives this
// overload the same six-value shape as the other face functions.
void sidex(float, float x2, float y1, float y2, float z1, float z2)
{
    sidex(x2, y1, y2, z1, z2);
}

// Same plane as sidex but with the corners in the opposite order, so the quad faces the other way.
// facex and facey, and flatx and flaty, pair up alike; swapping two bounds in a call reverses the
// facing too.
void sidey(float, float x2, float y1, float y2, float z1, float z2)
{
    const float c[4][3] = {{x2, y2, z2}, {x2, y2, z1}, {x2, y1, z1}, {x2, y1, z2}};
    rectangle(c);
}

void facex(float x1, float x2, float y1, float y2, float z1, float)
{
    const float c[4][3] = {{x1, y1, z1}, {x2, y1, z1}, {x2, y2, z1}, {x1, y2, z1}};
    rectangle(c);
}

void facey(float x1, float x2, float y1, float y2, float z1, float)
{
    const float c[4][3] = {{x2, y2, z1}, {x2, y1, z1}, {x1, y1, z1}, {x1, y2, z1}};
    rectangle(c);
}

void flatx(float x1, float x2, float y1, float, float z1, float z2)
{
    const float c[4][3] = {{x1, y1, z1}, {x1, y1, z2}, {x2, y1, z2}, {x2, y1, z1}};
    rectangle(c);
}

void flaty(float x1, float x2, float y1, float, float z1, float z2)
{
    const float c[4][3] = {{x2, y1, z2}, {x1, y1, z2}, {x1, y1, z1}, {x2, y1, z1}};
    rectangle(c);
}

// Emits the six faces without pushing the matrix. The z1 face comes first and the z2 face second,
// an order the handle colouring below depends on.
void boxA(float x1, float x2, float y1, float y2, float z1, float z2)
{
    const float faces[6][4][3] = {
        {{x1, y1, z1}, {x2, y1, z1}, {x2, y2, z1}, {x1, y2, z1}},
        {{x2, y2, z2}, {x2, y1, z2}, {x1, y1, z2}, {x1, y2, z2}},
        {{x1, y1, z1}, {x1, y1, z2}, {x2, y1, z2}, {x2, y1, z1}},
        {{x2, y2, z2}, {x1, y2, z2}, {x1, y2, z1}, {x2, y2, z1}},
        {{x1, y1, z1}, {x1, y2, z1}, {x1, y2, z2}, {x1, y1, z2}},
        {{x2, y2, z2}, {x2, y2, z1}, {x2, y1, z1}, {x2, y1, z2}}};
    static const float st[5][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int f = 0; f < 6; f++) {
        glBegin(shadeIt != 0 ? GL_QUADS : GL_LINE_STRIP);
        glNormal3f(0, 1, 0);
        for (int k = 0; k < 5; k++) {
            glTexCoord2f(st[k][0], st[k][1]);
            glVertex3fv(faces[f][k % 4]);
        }
        glEnd();
        lines += 4;
        // With doHandle set, only the first face keeps the caller's colour. The other five take
        // the handle colour, which also stays current after the box.
        if (doHandle && f < 2) glColor3f(handr, handg, handb);
    }
}

// Passes the high bound before the low one on all three axes. That makes the corners run
// counter-clockwise seen from outside, and makes the zHigh face the first one drawn.
void box(float xLow, float xHigh, float yLow, float yHigh, float zLow, float zHigh)
{
    boxA(xHigh, xLow, yHigh, yLow, zHigh, zLow);
}

// ---- Placement -----------------------------------------------------------------------

void placeUnit(int wall, const Room& r, float width, float& x0, float& z0)
{
    // s runs along the wall and d away from it, both before the turn. The turn is about the
    // origin, so units meet the walls only in a room centred there. Example for cBack with xL -72,
    // xR 72, fromLorF 40, width 52: s is 52 and the unit spans -20 to 32; the half turn makes that
    // -32 to 20, which starts 40 from xL.
    float angle = 0, s = 0, d = 0;
    switch (wall) {
    case cFront: angle = 0; s = fromLorF; d = inset; break;
    case cBack: angle = 180; s = (r.xR - r.xL) - fromLorF - width; d = inset; break;
    case cLeft: angle = 270; s = r.zF - r.xL - fromLorF - width; d = r.xR - r.zF + inset; break;
    case cRight: angle = 90; s = r.zB - r.xL + fromLorF; d = r.xR - r.zF + inset; break;
    }
    // The rotation is left on the current matrix for the caller's drawing, so callers push the
    // matrix before this call and pop it once the unit is drawn.
    glRotatef(angle, 0, 1, 0);
    x0 = r.xL + s;
    z0 = r.zF + d;
}

// Colour at a fraction of the frame colour.
static void frameShade(float f)
{
    glColor3f(f * framer, f * frameg, f * frameb);
}

// ---- Units ---------------------------------------------------------------------------

void plynth(int wall, const Room& r)
{
    // Filled only when textures are in use, otherwise an outline. The front and back strips run
    // between the two side strips, so the four boxes do not overlap.
    shadeIt = useTexture;
    glColor3f(plinr, pling, plinb);
    glPushMatrix();
    float x0, z0;
    placeUnit(wall, r, wideM, x0, z0);
    const float x3 = x0 + wideM, y0 = r.yB, y1 = r.yB + floorUp, zW = z0 + deepM;
    box(x0, x0 + wide2, y0, y1, z0, zW);
    box(x3 - wide2, x3, y0, y1, z0, zW);
    box(x0 + wide2, x3 - wide2, y0, y1, z0, z0 + wide2);
    box(x0 + wide2, x3 - wide2, y0, y1, zW - wide2, zW);
    glPopMatrix();
    shadeIt = 0;
}

void door(int wall, const Room& r)
{
    shadeIt = useTexture;
    glPushMatrix();
    float x0, z0;
    placeUnit(wall, r, wideM, x0, z0);
    const float y0 = r.yB + floorUp;
    box(x0, x0 + wideM, y0, y0 + highM, z0, z0 + deepM);
    glPopMatrix();
    shadeIt = 0;
}

void door3(float handleUp, bool handleLeft, int wall, const Room& r)
{
    // The handle, mouldings and panel are all drawn through the shared globals, so the incoming
    // values are saved here and put back at the end. The steps below start from these copies, not
    // from what the previous step left.
    const float f = fromLorF, w = wideM, h = highM, u = floorUp, in = inset, dp = deepM, w2 = wide2;

    // the handle: a grip on two posts, 2 in from the door's side, 0.75 proud of it
    glColor3f(handr, handg, handb);
    // The grip is 0.5 wide, so on the right it starts 2.5 before the edge to leave the same margin
    // of 2 as on the left.
    fromLorF = handleLeft ? f + 2 : f + w - 2.5f;
    wideM = 0.5f;
    highM = 4;
    floorUp = u + handleUp;
    // The grip spans depths in - 1.25 to in - 0.75, and the posts fill in - 0.75 to in, joining it
    // to the door face. The upper post sits 3.5 up so that its top meets the top of the 4 high
    // grip.
    inset = in - 1.25f;
    deepM = 0.5f;
    door(wall, r);
    highM = 0.5f;
    inset = in - 0.75f;
    deepM = 0.75f;
    door(wall, r);
    floorUp = u + handleUp + 3.5f;
    door(wall, r);

    // five mouldings, each further in and a little further back, then the centre panel
    static const float shade[5] = {1.1f, 1.05f, 1.0f, 1.05f, 1.08f};
    // Limits the mouldings on narrow doors: five steps from both sides take at most 10/16 of the
    // width. A door 8 wide gets steps of 0.5 and a panel 3 wide; from 12 upward the step stays
    // 0.75.
    const float step = std::fmin(0.75f, w / 16);
    deepM = dp;
    wide2 = step;
    for (int k = 0; k < 5; k++) {
        framer = cdorr / shade[k];
        frameg = cdorg / shade[k];
        frameb = cdorb / shade[k];
        fromLorF = f + k * step;
        wideM = w - 2 * k * step;
        floorUp = u + k * step;
        highM = h - 2 * k * step;
        inset = in + 0.05f * k;
        frameW(0, wall, r);
    }
    glColor3f(cdorr, cdorg, cdorb);
    fromLorF = f + 5 * step;
    wideM = w - 10 * step;
    floorUp = u + 5 * step;
    highM = h - 10 * step;
    inset = in + 0.25f;
    deepM = dp - 0.25f;
    door(wall, r);

    // The frame colour goes back to the resting colour, not to whatever was set before the call,
    // so a caller with its own frame colour must set it again.
    framer = fram2r;
    frameg = fram2g;
    frameb = fram2b;
    fromLorF = f;
    wideM = w;
    highM = h;
    floorUp = u;
    inset = in;
    deepM = dp;
    wide2 = w2;
}

// Draws a rectangular frame of bars wide2 thick. The flags leave out the bottom or top bar, make
// the top bar deepLS high, or add a shelf or an upright. Size and position come from the globals,
// which it leaves unchanged; the frame colour must be set beforehand.
void frameW(int flags, int wall, const Room& r)
{
    glPushMatrix();
    float x0, z0;
    placeUnit(wall, r, wideM, x0, z0);
    const float x3 = x0 + wideM, x1 = x0 + wide2, x2 = x3 - wide2;
    const float y0 = r.yB + floorUp, y3 = y0 + highM;
    const float y1 = (flags & noBottom) ? y0 : y0 + wide2;
    const float y2 = y3 - ((flags & newTop) ? deepLS : wide2);
    const float zR = z0, zW = z0 + deepM;
    float barL, barR;  // the upright bar, upBarIn from the end fromLorF counts from
    // On these walls placeUnit measures from the far end, so the bar is placed from x2: barR works
    // out as x2 - upBarIn. With x0 0, wideM 20, wide2 1 and upBarIn 5 the bar is 13 to 14 here,
    // and 6 to 7 on the other walls.
    if (wall == cBack || wall == cLeft) {
        barR = x1 + wideM - upBarIn - 2 * wide2;
        barL = barR - wide2;
    } else {
        barL = x1 + upBarIn;
        barR = barL + wide2;
    }

    if (flags & shelfIn) {
        frameShade(0.95f);
        const float ys = y0 + wide2 + shelfHi;
        flatx(x2, x1, ys, ys, zW, zR);
    }
    if (flags & upBar) {
        frameShade(0.9f);
        sidey(barR, barR, y2, y1, zW, zR);
        sidex(barL, y2, y1, zW, zR);
    }
    // These shaded faces share planes with the boxes drawn below. Where the depth test keeps the
    // first of two equal depths, their darker colour survives, so they have to come before the
    // boxes.
    frameShade(0.9f);
    sidey(x3, x3, y3, y0, zW, zR);
    sidex(x0, y3, y0, zW, zR);
    sidex(x1, y2, y1, zW, zR);
    sidey(x2, x2, y2, y1, zW, zR);
    if (!(flags & noBottom)) {
        frameShade(0.95f);
        flatx(x2, x1, y1, y1, zW, zR);
    }
    if (!(flags & noTop)) {
        frameShade(0.85f);
        flaty(x2, x1, y2, y2, zW, zR);
    }

    frameShade(1.0f);
    if (flags & upBar) {
        glColor3f(ceilr, ceilg, ceilb);
        box(barL, barR, y1, y2, zR, zW);
    }
    box(x0, x1, y0, y3, zR, zW);
    box(x2, x3, y0, y3, zR, zW);
    if (!(flags & noTop)) box(x1, x2, y2, y3, zR, zW);
    if (!(flags & noBottom)) box(x1, x2, y0, y1, zR, zW);
    if (flags & shelfIn) box(x1, x2, y0 + shelfHi, y0 + shelfHi + wide2, zR, zW);
    glPopMatrix();
}

// Draws the inner faces of an opening. Flag bits 1, 2 and 4 darken the sides, top and bottom; bit
// 8 gives the top the ceiling colour instead and overrides bit 2.
void holeA(int flags, int wall, const Room& r)
{
    glPushMatrix();
    float x0, z0;
    placeUnit(wall, r, wideM, x0, z0);
    const float x3 = x0 + wideM, y0 = r.yB + floorUp, y3 = y0 + highM;
    const float zR = z0, zW = z0 + deepM;
    const float sides = (flags & 1) ? 0.65f : 1.0f;
    glColor3f(sides * wall1r, sides * wall1g, sides * wall1b);
    sidex(x0, y3, y0, zW, zR);
    sidex(x3, y3, y0, zW, zR);
    if (flags & 8) {
        glColor3f(ceilr, ceilg, ceilb);
        shadeIt = useTexture;
        flatx(x0, x3, y3, y3, zW, zR);  // facing down, into the opening
        shadeIt = 0;
    } else {
        const float top = (flags & 2) ? 0.6f : 1.0f;
        glColor3f(top * wall1r, top * wall1g, top * wall1b);
        flatx(x3, x0, y3, y3, zW, zR);
    }
    const float bottom = (flags & 4) ? 0.7f : 1.0f;
    glColor3f(bottom * wall1r, bottom * wall1g, bottom * wall1b);
    flatx(x3, x0, y0, y0, zW, zR);
    glPopMatrix();
}

void workTop(int flags, int wall, const Room& r)
{
    glPushMatrix();
    float x0, z0;
    placeUnit(wall, r, wideM, x0, z0);
    const float x3 = x0 + wideM, y0 = r.yB + floorUp, y1 = y0 + highM;
    const float zR = z0, zW = z0 + deepM;
    // The edge flag wins over tiling: an edge strip gets a shaded face and a plain top even with
    // textures on. The tiles otherwise lie 0.02 above the box so that the two surfaces do not
    // share a plane.
    if (flags & edge) {
        glColor3f(0.9f * wedgr, 0.9f * wedgg, 0.9f * wedgb);
        facex(x3, x0, y1, y0, zR, zR);
        glColor3f(wedgr, wedgg, wedgb);
        flatx(x3, x0, y1, y1, zW, zR);
    } else if (useTexture) {
        tileSurface(0, 0, useTile8, cFloor, x3, x0, y1 + 0.02f, zW, zR, tile8H, tile8W);
    }
    glColor3f(wedgr, wedgg, wedgb);
    box(x0, x3, y0, y1, zR, zW);
    glPopMatrix();
}

void table(int wall, const Room& r)
{
    // The table has a fixed size, so the caller's dimensions are saved, overwritten and restored
    // at the end. Only fromLorF, fromWall and thickTB are taken from the caller.
    const float f = fromLorF, w = wideM, h = highM, dp = deepM, u = floorUp, in = inset, w2 = wide2;
    wideM = 52;
    deepM = 35;
    highM = 1.5f;
    floorUp = 28.5f;
    // Depends on deepM having just been set to 35. The table then reaches from fromWall to
    // fromWall + 35 into the room; with fromWall 25 that is 25 to 60.
    inset = -(fromWall + deepM);
    const float e = thickTB;

    glPushMatrix();
    float x0, z0;
    placeUnit(wall, r, wideM, x0, z0);
    const float x3 = x0 + wideM, y0 = r.yB + floorUp, y1 = y0 + highM, zR = z0, zW = z0 + deepM;
    glColor3f(tedgr, tedgg, tedgb);
    box(x0, x3, y0, y1, zR, zR + e);
    box(x0, x3, y0, y1, zW - e, zW);
    box(x0, x0 + e, y0, y1, zR + e, zW - e);
    box(x3 - e, x3, y0, y1, zR + e, zW - e);
    glColor3f(0.9f * tedgr, 0.9f * tedgg, 0.9f * tedgb);
    facey(x3, x0, y1, y0, zR, zR);
    facex(x3, x0, y1, y0, zW, zW);
    sidex(x0, y1, y0, zW, zR);
    sidey(x3, x3, y1, y0, zW, zR);
    if (useTexture)
        tileSurface(0, 0, useTile8, cFloor, x3 - e, x0 + e, y1 + 0.02f, zW - e, zR + e, tile8H,
                    tile8W);
    glColor3f(tedgr, tedgg, tedgb);
    box(x0 + e, x3 - e, y0, y1, zR + e, zW - e);
    glColor3f(tlegr, tlegg, tlegb);
    // Legs are 4 square and set 1.5 in from the edges, hence 5.5 back from the far sides. They end
    // at y0, the underside of the top.
    const float legs[4][2] = {{x0 + 1.5f, zR + 1.5f}, {x3 - 5.5f, zR + 1.5f},
                              {x0 + 1.5f, zW - 5.5f}, {x3 - 5.5f, zW - 5.5f}};
    for (const auto& leg : legs) box(leg[0], leg[0] + 4, r.yB, y0, leg[1], leg[1] + 4);
    glPopMatrix();

    // the under-frame: end rails and the board under the top, between the legs
    framer = tedgr;
    frameg = tedgg;
    frameb = tedgb;
    fromLorF = f + 1.5f;
    wideM = 52 - 3;
    highM = 4;
    // 24.5 plus the height of 4 meets the underside of the top at 28.5. The frame is 1.5 in on all
    // sides, in line with the outer faces of the legs.
    floorUp = 24.5f;
    inset = -(fromWall + 35) + 1.5f;
    deepM = 35 - 3;
    wide2 = 0.75f;
    frameW(noBottom, wall, r);
    framer = fram2r;
    frameg = fram2g;
    frameb = fram2b;

    fromLorF = f;
    wideM = w;
    highM = h;
    deepM = dp;
    floorUp = u;
    inset = in;
    wide2 = w2;
}

// Needs fromLorF, fromWall and thickTB set beforehand. Unlike table it does not restore the
// dimension globals, so a unit drawn next must set its own.
void chair(int wall, const Room& r)
{
    wideM = 18;
    deepM = 16;
    floorUp = 18;
    highM = 0.75f;
    chairHi = 14;
    cbackHi = 10;
    wideL = 1;
    deepLS = 1.5f;
    const float chairInset = -(fromWall + 16);
    if (useTexture) shadeIt = 1;
    framer = clegr;
    frameg = clegg;
    frameb = clegb;

    // the back: two uprights standing on the seat along the back edge
    inset = chairInset + deepM - wideL;
    deepM = wideL;
    wide2 = wideL;
    highM = chairHi;
    frameW(noBottom | noTop, wall, r);

    glPushMatrix();
    inset = chairInset;
    deepM = 16;
    float x0, z0;
    placeUnit(wall, r, wideM, x0, z0);
    const float x3 = x0 + wideM, zW = z0 + deepM, seat = r.yB + floorUp;
    glColor3f(0.9f * ctopr, 0.9f * ctopg, 0.9f * ctopb);
    box(x0 + wideL, x3 - wideL, seat + chairHi - cbackHi, seat + chairHi, zW - wideL, zW);
    glColor3f(ctopr, ctopg, ctopb);
    box(x0 + thickTB, x3 - thickTB, seat, seat + 0.75f, z0 + thickTB, zW - thickTB);
    glPopMatrix();

    // the legs: a front and a back pair, each with its rail under the seat
    floorUp = 0;
    highM = 18;
    deepM = wideL;
    inset = chairInset;
    frameW(noBottom | newTop, wall, r);
    inset = chairInset + 16 - wideL;
    frameW(noBottom | newTop, wall, r);

    glPushMatrix();
    inset = chairInset;
    deepM = 16;
    // The earlier pop removed the wall rotation, so it has to be applied again. seat and x3 are
    // kept from the first placement; seat in particular could not be worked out now that floorUp
    // is 0.
    placeUnit(wall, r, wideM, x0, z0);
    glColor3f(clegr, clegg, clegb);
    box(x0, x0 + deepLS, seat - deepLS, seat, z0 + 1, z0 + 15);
    box(x3 - deepLS, x3, seat - deepLS, seat, z0 + 1, z0 + 15);
    glPopMatrix();

    shadeIt = 0;
    framer = fram2r;
    frameg = fram2g;
    frameb = fram2b;
    // Moves the gap on by the chair's depth, so a second call with no new fromWall puts its chair
    // further into the room, directly in front of this one.
    fromWall += 16;
}

// ---- Tiles ---------------------------------------------------------------------------

// Tiles or rows centred on a length: whole ones with equal pieces at both ends.
static TileRun centredRun(float length, float size)
{
    const int k = static_cast<int>(length / size);
    const float rest = (length - k * size) / 2;
    if (rest <= 0) return {k, 1, 1};
    // Avoids thin slivers at the ends. Length 20 in tiles of 8 has two whole tiles and 2 over at
    // each end, f 0.25; the result is three tiles of 0.75, 1 and 0.75. Length 6 has no whole tile
    // to borrow from and gives two pieces of 0.375.
    float f = rest / size;
    int n = k + 2;
    if (f < 0.5f && k >= 1) {  // the end pieces take half a tile from their neighbours
        f += 0.5f;
        n = k + 1;
    }
    return {n, f, f};
}

// Whole tiles from one end, the piece left over at the other: `amount` tiles at the end
// that the pattern is aligned to. cutFirst puts the piece at the start of the run.
static TileRun alignedRun(float length, float size, float amount, bool cutFirst)
{
    // The length must exceed amount * size; the planners handle shorter ones themselves. Length
    // 30, size 8, amount 0.5 gives q0 3 and rest 2, so five tiles: 0.25, three whole, 0.5. With
    // length 28 nothing is left over and the cut piece becomes a whole tile, giving four.
    const int q0 = static_cast<int>((length - amount * size) / size);
    const float rest = length - amount * size - q0 * size;
    int q = q0;
    float piece = 1;
    if (rest > 0) {
        piece = rest / size;
        q++;
    }
    return cutFirst ? TileRun{q + 1, piece, amount} : TileRun{q + 1, amount, piece};
}

// Plans the tiles from S towards E and records the end sizes in newFL and newBR. Front-left
// alignment fixes the last tile and back-right alignment the first; other combinations lay whole
// tiles only and leave the two globals untouched.
TileRun planAlong(int bits, float length, float w)
{
    TileRun run;
    switch (bits) {
    case 0:
        run = centredRun(length, w);
        newFL = run.last;
        newBR = run.first;
        break;
    case alignFrontL:
        if (length <= frontLAlign * w)
            run = {1, length / w, length / w};
        else
            run = alignedRun(length, w, frontLAlign, true);
        newFL = frontLAlign;
        newBR = run.first;
        break;
    case alignBakR:
        if (length <= bakRAlign * w) {
            run = {1, length / w, length / w};  // a single tile as long as the area
            newFL = length / w;
        } else {
            run = alignedRun(length, w, bakRAlign, false);
            newFL = run.last;
        }
        newBR = bakRAlign;
        break;
    default:
        run = {static_cast<int>(length / w), 1, 1};
        break;
    }
    return run;
}

// Rows are counted from the top down, so alignUp fixes the bottom row and puts the cut row at the
// top, while alignDown does the reverse. No globals are written here.
TileRun planRows(int bits, float height, float h)
{
    switch (bits) {
    case 0:
        return centredRun(height, h);
    case alignUp:
        if (height <= upAlign * h) return {1, height / h, height / h};  // one row, the area's height
        return alignedRun(height, h, upAlign, true);
    case alignDown:
        if (height <= downAlign * h) return {1, height / h, height / h};
        return alignedRun(height, h, downAlign, false);
    default:
        return {static_cast<int>(height / h), 1, 1};
    }
}

// Cuts end tiles at the outer border, so that neighbours always meet at a full tile edge. A first
// tile of 0.75 runs s from 0.25 to 1 when rising and from 0.75 to 0 otherwise. A run of one tile
// takes the first branch, so its size must be in run.first.
void tileS(const TileRun& run, int j, bool rising, float& sNear, float& sFar)
{
    if (j == 0) {
        sNear = rising ? 1 - run.first : run.first;
        sFar = rising ? 1 : 0;
    } else if (j == run.count - 1) {
        sNear = rising ? 0 : 1;
        sFar = rising ? run.last : 1 - run.last;
    } else {
        sNear = rising ? 0 : 1;
        sFar = rising ? 1 : 0;
    }
}

// The same rule for height: a top row of 0.75 shows t from 0 to 0.75 and loses its upper edge,
// while a bottom row of 0.75 shows 0.25 to 1 and loses its lower one.
void rowT(const TileRun& rows, int i, float& tBottom, float& tTop)
{
    if (i == 0) {
        tBottom = 0;
        tTop = rows.first;
    } else if (i == rows.count - 1) {
        tBottom = 1 - rows.last;
        tTop = 1;
    } else {
        tBottom = 0;
        tTop = 1;
    }
}

// One tile corner: `along` runs from S to E, `across` is a height (or an x on the floor).
static void tileVertex(int surface, float P, float along, float across, float s, float t)
{
    glTexCoord2f(s, t);
    switch (surface) {
    case cLeft:
    case cRight: glVertex3f(P, across, along); break;
    case cFront:
    case cBack: glVertex3f(along, across, P); break;
    default: glVertex3f(across, P, along); break;
    }
}

// Covers the area from T down to B and from S to E in the plane P. On the floor, T and B are x
// values and S and E are z values, with S and T the larger ends.
void tileSurface(int alignH, int alignV, int kind, int surface, float T, float B, float P,
                 float S, float E, float h, float w)
{
    const TileRun along = planAlong(alignH, S - E, w);
    const TileRun rows = planRows(alignV, T - B, h);
    // Has to stay ahead of glBegin, because GL accepts no texture changes between glBegin and
    // glEnd.
    uploadImage(kind, GL_BGR, GL_REPLACE, GL_LINEAR, GL_REPEAT);
    glPushMatrix();
    glBegin(GL_QUADS);
    if (surface >= cFloor && surface <= cFront) {
        const bool rising = surface == cFront || surface == cLeft;
        float top = T;
        for (int i = 0; i < rows.count; i++) {
            const float bottom = top - h * rows.size(i);
            float tB, tT;
            rowT(rows, i, tB, tT);
            float near = S;
            for (int j = 0; j < along.count; j++) {
                const float far = near - w * along.size(j);
                float sN, sF;
                tileS(along, j, rising, sN, sF);
                glNormal3f(0, 1, 0);
                // Both orders draw the same quad, but with opposite winding, to match the
                // direction in which s runs.
                if (rising) {
                    tileVertex(surface, P, far, top, sF, tT);
                    tileVertex(surface, P, near, top, sN, tT);
                    tileVertex(surface, P, near, bottom, sN, tB);
                    tileVertex(surface, P, far, bottom, sF, tB);
                } else {
                    tileVertex(surface, P, near, top, sN, tT);
                    tileVertex(surface, P, far, top, sF, tT);
                    tileVertex(surface, P, far, bottom, sF, tB);
                    tileVertex(surface, P, near, bottom, sN, tB);
                }
                lines += 3;
                // The next tile starts from the very same float as this one's end, so adjacent
                // tiles share exact edges without cracks.
                near = far;
            }
            top = bottom;
        }
    }
    glEnd();
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
}

// ---- Room shell and frame ------------------------------------------------------------

// Room size, wall slabs and colours, set at the start of every kitchen frame.
static void setRoom()
{
    // Reset on each kitchen frame because the units change the working colours. It must run before
    // any unit is drawn.
    roomWidth = 144;
    roomHight = 96;
    roomDepth = 180;
    wallL = 6;
    wallR = 12;
    wallF = 6;
    wallB = 12;
    thickTB = 0.75f;
    wall1r = 1.0f, wall1g = 1.0f, wall1b = 0.5f;
    ceilr = 0.9f, ceilg = 1.0f, ceilb = 0.9f;
    framer = 1.0f, frameg = 1.0f, frameb = 1.0f;
    fram2r = 1.0f, fram2g = 1.0f, fram2b = 1.0f;
    cdorr = 1.0f, cdorg = 0.85f, cdorb = 0.66f;
    handr = 1.0f, handg = 1.0f, handb = 0.8f;
    plinr = 0.3f, pling = 0.3f, plinb = 0.3f;
    wedgr = 1.0f, wedgg = 0.85f, wedgb = 0.66f;
    tedgr = 1.0f, tedgg = 0.9f, tedgb = 0.75f;
    tlegr = 1.0f, tlegg = 0.9f, tlegb = 0.7f;
    ctopr = 0.5f, ctopg = 0.8f, ctopb = 0.8f;
    clegr = 1.0f, clegg = 0.85f, clegb = 0.66f;
    doorr = 0.6f, doorg = 0.2f, doorb = 0.0f;
}

// The outer faces of the wall slabs of the given thicknesses and their end faces.
static void roomWalls(float left, float right, float front, float back, const Room& r)
{
    const float xL = r.xL - left, xR = r.xR + right, zF = r.zF + front, zB = r.zB - back;
    sidex(xL, r.yT, r.yB, zF, zB);
    sidex(xR, r.yT, r.yB, zF, zB);
    facex(xR, xL, r.yT, r.yB, zF, zF);
    facex(xR, xL, r.yT, r.yB, zB, zB);
    facex(r.xL, xL, r.yT, r.yB, r.zF, r.zF);
    facex(r.xL, xL, r.yT, r.yB, r.zB, r.zB);
    facex(xR, r.xR, r.yT, r.yB, r.zF, r.zF);
    facex(xR, r.xR, r.yT, r.yB, r.zB, r.zB);
    sidex(xL, r.yT, r.yB, zF, r.zF);
    sidex(xR, r.yT, r.yB, zF, r.zF);
    sidex(xL, r.yT, r.yB, r.zB, zB);
    sidex(xR, r.yT, r.yB, r.zB, zB);
}

// The four walls, the ceiling, the tiled floor and the wall slabs.
static void shell(const Room& r)
{
    // Walls are outlines in both modes; with textures on, only the ceiling is filled. The tiled
    // floor ignores shadeIt.
    shadeIt = 0;
    glColor3f(wall1r, wall1g, wall1b);
    sidex(r.xL, r.yT, r.yB, r.zF, r.zB);
    sidey(r.xR, r.xR, r.yT, r.yB, r.zF, r.zB);
    facey(r.xR, r.xL, r.yT, r.yB, r.zF, r.zF);
    facex(r.xR, r.xL, r.yT, r.yB, r.zB, r.zB);
    if (useTexture) shadeIt = 1;
    glColor3f(ceilr, ceilg, ceilb);
    flaty(r.xR, r.xL, r.yT, r.yT, r.zF, r.zB);
    if (useTexture)
        tileSurface(0, 0, useTile5, cFloor, r.xR, r.xL, r.yB, r.zF, r.zB, tile5H, tile5W);
    shadeIt = 0;
    glColor4f(1, 1, 1, 1);
    roomWalls(wallL, wallR, wallF, wallB, r);
}

// The grass square far behind the room (test 6).
static void backdrop()
{
    glPushMatrix();
    // The texture state and the current matrix are restored at the end, so the room's accumulated
    // turn survives the glLoadIdentity below. The projection is not restored, which is why
    // drawKitchen sets its own afterwards.
    glPushAttrib(GL_TEXTURE_BIT);
    uploadImage(imgGrass, GL_BGR, 0, GL_NEAREST, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 1, 0.01, 150);
    gluLookAt(eyeX, eyeY, eyeMoZ, 0, 0, 0, upX, upY, upZ);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glShadeModel(GL_SMOOTH);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glTexCoord2f(0, 0); glVertex3f(-70, -70, -140);
    glTexCoord2f(1, 0); glVertex3f(70, -70, -140);
    glTexCoord2f(1, 1); glVertex3f(70, 70, -140);
    glTexCoord2f(0, 1); glVertex3f(-70, 70, -140);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopAttrib();
    glPopMatrix();
}

void turnRoom()
{
    lines = 0;
    // With leftRight at 0 the room turns by itself at 1.1 times degree; otherwise the two values
    // add up, and a sum under 0.1 either way counts as standing still.
    if (leftRight == 0) {
        angleX = 1.1f * degree;
    } else {
        angleX = leftRight + degree;
        if (std::fabs(angleX) < 0.1f) angleX = 0;
    }
    const float s = rotator + angleX;
    if (s > 360 || s < -360) {
        rotator = 0;
        rotate2 = 0;
    } else {
        rotator = s;
        rotate2 = s < 0 ? s + 360 : s;
    }
    // Sectors of 90 degrees centred on the walls, with the front one split across 0. A turn of
    // -100 becomes 260 and selects cRight; 20 and 330 both select cFront.
    viewSide = rotate2 > 315 ? cFront
             : rotate2 > 225 ? cRight
             : rotate2 > 135 ? cBack
             : rotate2 > 45  ? cLeft
                             : cFront;
}

void kitchenTable(const Room& r)
{
    fromWall = 25;
    fromLorF = 40;
    table(cBack, r);
}

void drawKitchen()
{
    const Room& r = roomBounds;
    if (useTexture) backdrop();
    turnRoom();
    // glClearColor only stores the colour; it takes effect at the next glClear.
    if (useTexture)
        glClearColor(0.9f, 0.9f, 1.0f, 1.0f);
    else
        glClearColor(0, 0, 0, 1);
    // Applies only this frame's step, so the turn builds up in the modelview matrix from frame to
    // frame. That matrix must therefore be current on entry and kept between frames.
    glRotatef(angleX, 0, 1, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(90, aspect, 0.01, 5000);
    // The camera goes into the projection matrix, leaving the modelview matrix to the room's turn.
    // foreBack moves the eye 8 per step: 0 puts it at z 50, -2 at 34.
    gluLookAt(0, 10, 8 * foreBack + 50, 0, 0.1, -100, 0, 1, 0);
    glMatrixMode(GL_MODELVIEW);
    glShadeModel(GL_SMOOTH);
    glColor4f(0, 0, 1, 1);
    setRoom();

    // All branches draw the same four walls and table, only in a different order, so a new unit
    // group has to be added to each of them.
    switch (static_cast<int>(viewSide)) {  // nearest wall first
    case cRight:
        rightView(r);
        frontView(r);
        kitchenTable(r);
        rearView(r);
        leftView(r);
        break;
    case cLeft:
        leftView(r);
        frontView(r);
        kitchenTable(r);
        rearView(r);
        rightView(r);
        break;
    case cFront:
        frontView(r);
        kitchenTable(r);
        leftView(r);
        rightView(r);
        rearView(r);
        break;
    default:
        rearView(r);
        kitchenTable(r);
        leftView(r);
        rightView(r);
        frontView(r);
        break;
    }
    lastView(r);
    shell(r);
}
