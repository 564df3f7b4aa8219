// Layout of the kitchen of kitchenview: what each wall view draws (cupboards, work tops,
// windows, the door, chairs and the tiled areas of test 6) and the plinths of the last view.
//
// Positions along a wall (fromLorF) count from the front end of the side walls and from the
// left end of the front and back walls; heights count from the floor. The base cupboards
// stand on 4.5 plinths and are 29 high under 1.5-thick work tops (top surface at 35); the wall
// cupboards hang from 56 to 85.
#include <GL/gl.h>

#include "kitchen_room.h"
#include "kitchenview.h"

namespace {

constexpr float plinthHigh = 4.5f, baseHigh = 29, topUp = 33.5f, topThick = 1.5f, topDeep = 21;
constexpr float baseDeep = 20, doorThick = 0.75f, wallUp = 56, wallHigh = 29, wallDeep = 12;

// Sets the unit globals for the next unit.
void unit(float along, float wide, float high, float deep, float up, float in)
{
    fromLorF = along;
    wideM = wide;
    highM = high;
    deepM = deep;
    floorUp = up;
    inset = in;
}

// A base cupboard carcass behind its door.
void baseCarcass(float along, float wide, int wall, const Room& r)
{
    unit(along, wide, baseHigh, baseDeep - doorThick, plinthHigh, -(baseDeep - doorThick));
    wide2 = 0.75f;
    shelfHi = 12;
    frameW(shelfIn | backIn, wall, r);
}

// A wall cupboard carcass behind its doors.
void wallCarcass(float along, float wide, int wall, const Room& r)
{
    unit(along, wide, wallHigh, wallDeep - doorThick, wallUp, -(wallDeep - doorThick));
    wide2 = 0.75f;
    shelfHi = 13;
    frameW(shelfIn | backIn, wall, r);
}

// Sets the unit globals for a cupboard door (base or wall).
void doorAt(float along, float wide, bool base)
{
    if (base)
        unit(along, wide, baseHigh, doorThick, plinthHigh, -baseDeep);
    else
        unit(along, wide, wallHigh, doorThick, wallUp, -wallDeep);
}

// Handle heights of base doors (near the top) and wall doors (near the bottom).
constexpr float baseHandle = baseHigh - 7, wallHandle = 2.5f;

// A work top of the given length: the slab, its front lip and the lip at its open end.
void setTop(float along, float wide, float deep, float in)
{
    unit(along, wide, topThick, deep, topUp, in);
}

// An end panel from the given height, `high` tall and `deep` deep.
void endPanel(float along, float up, float high, float deep, int wall, const Room& r)
{
    unit(along, 0.75f, high, deep, up, -deep);
    wide2 = 0.375f;
    frameW(noTop | noBottom, wall, r);
}

// A window 60 wide and 42 high with its bottom 42 above the floor: the frame with its glass
// and upright bar set 6 into the wall, the recess in front of it and the reveal behind it.
void window(float along, int wall, const Room& r)
{
    unit(along, 60, 42, 3, 42, 6);
    wide2 = 2;
    upBarIn = 18;
    frameW(glassIn | upBar, wall, r);
    unit(along, 60, 42, 6, 42, 0);
    holeA(1 | 4 | 8, wall, r);
    unit(along, 60, 42, 3, 42, 9);
    holeA(1 | 2 | 4, wall, r);
}

// One chair at the given place.
void chairAt(float along, float out, int wall, const Room& r)
{
    fromLorF = along;
    fromWall = out;
    chair(wall, r);
}

// ---- Tiled areas ---------------------------------------------------------------------

// How an area lines up its tiles along the surface: centred, or continuing the pattern of
// the area tiled just before it, which ends where this one starts.
enum AlongMode { centre, follow };
// How it lines up its rows: centred, whole rows up from the bottom, or down from the top.
enum RowsMode { rowsCentre, fromBottom, fromTop };

struct TileArea {
    int kind, surface;
    float T, B, P, S, E;
    AlongMode along;
    RowsMode rows;
};

constexpr float floorY = -48;
constexpr float tileGap = 0.05f;  // tiles stand this far in front of the wall

// An area of a wall from `a0` to `a1` along it and from `h0` to `h1` above the floor.
constexpr TileArea onWall(int wall, int kind, float a0, float a1, float h0, float h1,
                          AlongMode along, RowsMode rows)
{
    const float T = floorY + h1, B = floorY + h0;
    switch (wall) {
    case cRight: return {kind, cRight, T, B, 72 - tileGap, 90 - a0, 90 - a1, along, rows};
    case cLeft: return {kind, cLeft, T, B, -72 + tileGap, 90 - a0, 90 - a1, along, rows};
    case cFront: return {kind, cFront, T, B, 90 - tileGap, -72 + a1, -72 + a0, along, rows};
    default: return {kind, cBack, T, B, -90 + tileGap, -72 + a1, -72 + a0, along, rows};
    }
}

// Tiles one list of areas in order (test 6 only).
template <int n>
void tileAreas(const TileArea (&areas)[n])
{
    if (!useTexture) return;
    for (const TileArea& a : areas) {
        int alignH = 0;
        if (a.along == follow) {
            alignH = alignBakR;
            bakRAlign = 1 - newFL;  // completes the previous area's last tile
            if (bakRAlign < 0.01f) bakRAlign = 1;
        }
        int alignV = 0;
        if (a.rows == fromBottom) {
            alignV = alignUp;
            upAlign = 1;
        } else if (a.rows == fromTop) {
            alignV = alignDown;
            downAlign = 1;
        }
        const bool narrow = a.kind == useTile7;
        const float h = a.kind == useTile5 ? tile5H : narrow ? tile7H : tile6H;
        const float w = a.kind == useTile5 ? tile5W : narrow ? tile7W : tile6W;
        tileSurface(alignH, alignV, a.kind, a.surface, a.T, a.B, a.P, a.S, a.E, h, w);
    }
}

constexpr int main6 = useTile6, band7 = useTile7;

// Right wall: splashback under the wall cupboard and the shelves, a border above it, the
// sill area under the window, tiles beside and above the window and in its recess.
constexpr TileArea rightTiles[] = {
    onWall(cRight, main6, 0, 40.75f, 35, 53.5f, centre, fromBottom),
    onWall(cRight, main6, 40.75f, 46, 35, 53.5f, follow, fromBottom),
    onWall(cRight, main6, 46, 106, 35, 39.5f, follow, fromBottom),
    onWall(cRight, main6, 106, 110, 35, 53.5f, follow, fromBottom),
    onWall(cRight, main6, 110, 121.75f, 35, 53.5f, follow, fromBottom),
    onWall(cRight, main6, 121.75f, 128, 35, 53.5f, follow, fromBottom),
    onWall(cRight, band7, 0, 40.75f, 53.5f, 56, centre, rowsCentre),
    onWall(cRight, band7, 40.75f, 46, 53.5f, 56, follow, rowsCentre),
    onWall(cRight, band7, 46, 106, 39.5f, 42, follow, rowsCentre),
    onWall(cRight, band7, 106, 110, 53.5f, 56, follow, rowsCentre),
    onWall(cRight, band7, 110, 121.75f, 53.5f, 56, follow, rowsCentre),
    onWall(cRight, band7, 121.75f, 128, 53.5f, 56, follow, rowsCentre),
    onWall(cRight, main6, 40.75f, 46, 56, 84, centre, fromBottom),
    onWall(cRight, main6, 106, 110, 56, 84, centre, fromBottom),
    onWall(cRight, band7, 40.75f, 110, 84, 86.5f, centre, rowsCentre),
    onWall(cRight, main6, 40.75f, 110, 86.5f, 96, centre, fromBottom),
    onWall(cRight, main6, 0, 40.75f, 85, 96, centre, fromBottom),
    onWall(cRight, main6, 110, 121.75f, 85, 96, centre, fromBottom),
    {main6, cFloor, 78, 72, floorY + 42 + tileGap, 44, -16, centre, rowsCentre},  // sill
    {main6, cFront, floorY + 84, floorY + 42, 44 - tileGap, 78, 72, centre, fromBottom},
    {main6, cBack, floorY + 84, floorY + 42, -16 + tileGap, 78, 72, centre, fromBottom},
};

// Left wall: splashback and border over the whole run and past its end, the corner above
// the work top, and a dado behind the table.
constexpr TileArea leftTiles[] = {
    onWall(cLeft, main6, 0, 21, 35, 53.5f, centre, fromBottom),
    onWall(cLeft, main6, 21, 121, 35, 53.5f, follow, fromBottom),
    onWall(cLeft, main6, 121, 125, 35, 53.5f, follow, fromBottom),
    onWall(cLeft, band7, 0, 21, 53.5f, 56, centre, rowsCentre),
    onWall(cLeft, band7, 21, 121, 53.5f, 56, follow, rowsCentre),
    onWall(cLeft, band7, 121, 125, 53.5f, 56, follow, rowsCentre),
    onWall(cLeft, main6, 0, 21, 56, 85, centre, fromBottom),
    onWall(cLeft, main6, 125, 180, 0, 36, centre, fromBottom),
    onWall(cLeft, band7, 125, 180, 36, 38.5f, centre, rowsCentre),
};

// Front wall, tiled from its right end: splashback and border across all five bays, the
// wall behind the cooker hood, the corners and a frieze under the ceiling.
constexpr TileArea frontTiles[] = {
    onWall(cFront, main6, 123, 144, 35, 53.5f, centre, fromBottom),
    onWall(cFront, main6, 102.25f, 123, 35, 53.5f, follow, fromBottom),
    onWall(cFront, main6, 41.75f, 102.25f, 35, 53.5f, follow, fromBottom),
    onWall(cFront, main6, 21, 41.75f, 35, 53.5f, follow, fromBottom),
    onWall(cFront, main6, 0, 21, 35, 53.5f, follow, fromBottom),
    onWall(cFront, band7, 123, 144, 53.5f, 56, centre, rowsCentre),
    onWall(cFront, band7, 102.25f, 123, 53.5f, 56, follow, rowsCentre),
    onWall(cFront, band7, 41.75f, 102.25f, 53.5f, 56, follow, rowsCentre),
    onWall(cFront, band7, 21, 41.75f, 53.5f, 56, follow, rowsCentre),
    onWall(cFront, band7, 0, 21, 53.5f, 56, follow, rowsCentre),
    onWall(cFront, main6, 41.75f, 102.25f, 56, 70, centre, fromBottom),
    onWall(cFront, main6, 0, 21, 56, 85, centre, fromBottom),
    onWall(cFront, main6, 123, 144, 56, 85, centre, fromBottom),
    onWall(cFront, main6, 0, 144, 85, 93.5f, centre, fromBottom),
    onWall(cFront, band7, 0, 144, 93.5f, 96, centre, rowsCentre),
};

// Back wall, tiled from its right end: a dado under the window, a border at sill height,
// the wall beside the window, a border over it, the band up to the ceiling and the sill.
constexpr TileArea rearTiles[] = {
    onWall(cBack, main6, 102, 144, 0, 39.5f, centre, fromBottom),
    onWall(cBack, main6, 42, 102, 0, 39.5f, follow, fromBottom),
    onWall(cBack, main6, 0, 42, 0, 39.5f, follow, fromBottom),
    onWall(cBack, band7, 102, 144, 39.5f, 42, centre, rowsCentre),
    onWall(cBack, band7, 42, 102, 39.5f, 42, follow, rowsCentre),
    onWall(cBack, band7, 0, 42, 39.5f, 42, follow, rowsCentre),
    onWall(cBack, main6, 102, 144, 42, 84, centre, fromBottom),
    onWall(cBack, main6, 0, 42, 42, 84, centre, fromBottom),
    onWall(cBack, band7, 102, 144, 84, 86.5f, centre, rowsCentre),
    onWall(cBack, band7, 42, 102, 84, 86.5f, follow, rowsCentre),
    onWall(cBack, band7, 0, 42, 84, 86.5f, follow, rowsCentre),
    onWall(cBack, main6, 0, 144, 86.5f, 96, centre, fromBottom),
    {main6, cFloor, 30, -30, floorY + 42 + tileGap, -90, -96, centre, rowsCentre},  // sill
};

}  // namespace

// Right wall: a blind corner and five base cupboards under a 121.75 work top, a wall
// cupboard with two doors, the window over the sink, open shelves, and the room door.
void rightView(const Room& r)
{
    const bool nearest = viewSide == cRight;
    if (!nearest) chairAt(128.5f, 40, cRight, r);

    window(46, cRight, r);

    baseCarcass(0.75f, 21, cRight, r);
    for (int k = 0; k < 5; k++) {
        const float along = 21.75f + 20 * k;
        baseCarcass(along, 20, cRight, r);
        doorAt(along, 20, true);
        door3(baseHandle, k % 2 == 0, cRight, r);
    }
    endPanel(121.75f, 0, topUp, topDeep, cRight, r);

    setTop(0, 121.75f, topDeep, -topDeep);
    workTop(0, cRight, r);
    setTop(0, 121.75f, 0.75f, -topDeep - 0.75f);
    workTop(edge, cRight, r);
    setTop(121.75f, 0.75f, topDeep + 0.75f, -topDeep - 0.75f);
    workTop(edge, cRight, r);

    wallCarcass(0.75f, 40, cRight, r);
    doorAt(0.75f, 20, false);
    door3(wallHandle, false, cRight, r);
    doorAt(20.75f, 20, false);
    door3(wallHandle, true, cRight, r);
    endPanel(40.75f, wallUp, wallHigh, wallDeep, cRight, r);

    unit(110, 11.75f, wallHigh, 10, wallUp, -10);
    wide2 = 0.75f;
    shelfHi = 14;
    frameW(shelfIn | backIn, cRight, r);
    endPanel(121.75f, wallUp, wallHigh, 10, cRight, r);

    // the room door: its frame, the door itself and its handle
    framer = doorr, frameg = doorg, frameb = doorb;
    unit(128, 48, 84, 1, 0, -1.5f);
    wide2 = 2;
    frameW(noBottom, cRight, r);
    framer = fram2r, frameg = fram2g, frameb = fram2b;
    glColor3f(doorr, doorg, doorb);
    unit(130, 44, 82, 1.5f, 0, -0.75f);
    door(cRight, r);
    glColor3f(doorr, doorg, doorb);
    doHandle = 1;
    unit(168, 1.5f, 6, 2, 36, -2.75f);
    door(cRight, r);
    doHandle = 0;

    tileAreas(rightTiles);
    if (nearest) chairAt(128.5f, 40, cRight, r);
}

// Left wall: a blind corner with the first base cupboard, four more base cupboards and five
// wall cupboards, a 121 work top and its end panel.
void leftView(const Room& r)
{
    const bool nearest = viewSide == cLeft;
    if (!nearest) chairAt(128.5f, 28, cLeft, r);

    baseCarcass(0.75f, 40.25f, cLeft, r);
    doorAt(21, 20, true);
    door3(baseHandle, true, cLeft, r);
    for (int k = 0; k < 4; k++) {
        const float along = 41 + 20 * k;
        baseCarcass(along, 20, cLeft, r);
        doorAt(along, 20, true);
        door3(baseHandle, k % 2 == 1, cLeft, r);
    }
    endPanel(121, 0, topUp, topDeep, cLeft, r);

    setTop(0, 121, topDeep, -topDeep);
    workTop(0, cLeft, r);
    setTop(0, 121, 0.75f, -topDeep - 0.75f);
    workTop(edge, cLeft, r);
    setTop(121, 0.75f, topDeep + 0.75f, -topDeep - 0.75f);
    workTop(edge, cLeft, r);

    wallCarcass(21, 20, cLeft, r);
    doorAt(21, 20, false);
    door3(wallHandle, true, cLeft, r);
    for (int k = 0; k < 4; k++) {
        const float along = 41 + 20 * k;
        wallCarcass(along, 20, cLeft, r);
        doorAt(along, 20, false);
        door3(wallHandle, k % 2 == 1, cLeft, r);
    }

    tileAreas(leftTiles);
    if (nearest) chairAt(128.5f, 28, cLeft, r);
}

// A thin side panel beside the cooker, from the floor to the work top.
static void sidePanel(float along, const Room& r)
{
    unit(along, 0.5f, topUp + topThick, 24, 0, -24);
    glColor3f(framer, frameg, frameb);
    glPushMatrix();
    float x0, z0;
    placeUnit(cFront, r, wideM, x0, z0);
    box(x0, x0 + wideM, r.yB, r.yB + highM, z0, z0 + deepM);
    glPopMatrix();
}

// Front wall: a base and a wall cupboard at each end, and between them a range cooker with
// its oven doors, control panel, hob plate, side panels and hood.
void frontView(const Room& r)
{
    const bool nearest = viewSide == cFront;
    if (!nearest) {
        chairAt(47, 108, cFront, r);
        chairAt(67, 108, cFront, r);
    }

    baseCarcass(21, 20.75f, cFront, r);
    doorAt(21, 20.75f, true);
    door3(baseHandle, false, cFront, r);
    baseCarcass(102.25f, 20.75f, cFront, r);
    doorAt(102.25f, 20.75f, true);
    door3(baseHandle, true, cFront, r);

    setTop(21, 20.75f, topDeep, -topDeep);
    workTop(0, cFront, r);
    setTop(102.25f, 20.75f, topDeep, -topDeep);
    workTop(0, cFront, r);
    setTop(21, 20.75f, 0.75f, -topDeep - 0.75f);
    workTop(edge, cFront, r);
    setTop(102.25f, 20.75f, 0.75f, -topDeep - 0.75f);
    workTop(edge, cFront, r);

    // the cooker: body, two oven doors and the control panel, hob, side panels, hood
    unit(41.75f, 60.5f, 35, 24, 0, -24);
    wide2 = 1;
    frameW(0, cFront, r);
    glColor3f(doorr, doorg, doorb);
    unit(43.75f, 36, 18, 1, 6, -25);
    door(cFront, r);
    glColor3f(doorr, doorg, doorb);
    unit(81.75f, 18.5f, 18, 1, 6, -25);
    door(cFront, r);
    glColor3f(0.5f * doorr, 0.5f * doorg, 0.5f * doorb);
    unit(43.75f, 56.5f, 6, 1, 26.5f, -25);
    door(cFront, r);
    unit(41.75f, 60.5f, 0.5f, 24, 35, -24);
    workTop(edge, cFront, r);
    sidePanel(41.25f, r);
    sidePanel(102.25f, r);
    unit(51.75f, 40.5f, 15, 14, 70, -14);
    wide2 = 1;
    frameW(noBottom, cFront, r);

    wallCarcass(21, 20.75f, cFront, r);
    doorAt(21, 10.375f, false);
    door3(wallHandle, false, cFront, r);
    doorAt(31.375f, 10.375f, false);
    door3(wallHandle, true, cFront, r);
    wallCarcass(102.25f, 20.75f, cFront, r);
    doorAt(102.25f, 10.375f, false);
    door3(wallHandle, false, cFront, r);
    doorAt(112.625f, 10.375f, false);
    door3(wallHandle, true, cFront, r);

    tileAreas(frontTiles);
    if (nearest) {
        chairAt(47, 108, cFront, r);
        chairAt(67, 108, cFront, r);
    }
}

// Back wall: the window over the table, with two chairs between the wall and the table.
void rearView(const Room& r)
{
    const bool nearest = viewSide == cBack;
    if (!nearest) {
        chairAt(47, 18, cBack, r);
        chairAt(67, 18, cBack, r);
    }
    window(42, cBack, r);
    tileAreas(rearTiles);
    if (nearest) {
        chairAt(47, 18, cBack, r);
        chairAt(67, 18, cBack, r);
    }
}

// The plinths under the base cupboards of the right, left and front walls.
void lastView(const Room& r)
{
    static const struct {
        int wall;
        float along, wide;
    } plinths[] = {{cRight, 0.75f, 41}, {cRight, 41.75f, 40}, {cRight, 81.75f, 20},
                   {cRight, 101.75f, 20}, {cLeft, 0.75f, 41},  {cLeft, 41, 20},
                   {cLeft, 61, 20},       {cLeft, 81, 20},     {cLeft, 101, 20},
                   {cFront, 21, 20.75f},  {cFront, 144 - 21 - 20.75f, 20.75f}};
    for (const auto& p : plinths) {
        unit(p.along, p.wide, 0, baseDeep, plinthHigh, -baseDeep);
        wide2 = 0.75f;
        plynth(p.wall, r);
    }
}
