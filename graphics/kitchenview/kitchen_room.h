// Kitchen scene internals shared by the room (kitchen_room.cpp) and the wall views
// (kitchen_views.cpp): room and unit globals, colours, drawing primitives, units and tiles.
#pragma once

// ---- Room, placement and unit globals -------------------------------------------------

extern float roomWidth, roomHight, roomDepth;
extern float wallL, wallR, wallF, wallB;
constexpr int cFloor = 0, cLeft = 1, cRight = 2, cBack = 3, cFront = 4;
extern float viewSide;
extern float rotator, rotate2, angleX;
extern float shadeIt;
extern float fromLorF, fromWall;
extern float wideM, highM, deepM, floorUp, inset, wide2;
extern float upBarIn, deepLS, shelfHi, thickTB, chairHi, cbackHi, wideL;
extern int doHandle;
extern int lines;

// Parts of a cabinet frame (frameW) and of a work top.
constexpr int noBottom = 1, glassIn = 2, shelfIn = 4, backIn = 8, noTop = 16, upBar = 32,
              newTop = 64, edge = 1;
// Tile alignment bits and their amounts in tiles.
constexpr int alignFrontL = 1, alignBakR = 2, alignUp = 4, alignDown = 8;
extern float frontLAlign, bakRAlign, upAlign, downAlign;
extern float newFL, newBR;
// Tile kinds (image slots) and sizes.
constexpr int useTile5 = 5, useTile6 = 6, useTile7 = 7, useTile8 = 8;
constexpr float tile5W = 12, tile5H = 12, tile6W = 7.87f, tile6H = 7.87f, tile7W = 7.87f,
                tile7H = 2.5f, tile8W = 7.87f, tile8H = 7.87f;

// ---- Colours (set every kitchen frame) ------------------------------------------------

extern float wall1r, wall1g, wall1b, ceilr, ceilg, ceilb, framer, frameg, frameb;
extern float fram2r, fram2g, fram2b, cdorr, cdorg, cdorb, handr, handg, handb;
extern float plinr, pling, plinb, wedgr, wedgg, wedgb, tedgr, tedgg, tedgb;
extern float tlegr, tlegg, tlegb, ctopr, ctopg, ctopb, clegr, clegg, clegb;
extern float doorr, doorg, doorb;

// ---- Primitives: one rectangle each, quads when shadeIt is set, else outlines ----------

void sidex(float x2, float y1, float y2, float z1, float z2);
void sidex(float x1, float x2, float y1, float y2, float z1, float z2);
void sidey(float x1, float x2, float y1, float y2, float z1, float z2);
void facex(float x1, float x2, float y1, float y2, float z1, float z2);
void facey(float x1, float x2, float y1, float y2, float z1, float z2);
void flatx(float x1, float x2, float y1, float y2, float z1, float z2);
void flaty(float x1, float x2, float y1, float y2, float z1, float z2);
void boxA(float x1, float x2, float y1, float y2, float z1, float z2);
// boxA with its bounds in ascending order (faces outwards).
void box(float xLow, float xHigh, float yLow, float yHigh, float zLow, float zHigh);

// ---- Units, placed along a wall of the room bounds (xR, xL, yT, yB, zF, zB) -----------

struct Room {
    float xR, xL, yT, yB, zF, zB;
};
constexpr Room roomBounds = {72, -72, 48, -48, 90, -90};

// Turns the matrix into the frame of the unit's wall (call inside a matrix push) and gives
// the unit's corner there: x0 where it starts along the wall, z0 its room side (the wall
// side is z0 + deepM).
void placeUnit(int wall, const Room& r, float width, float& x0, float& z0);

void plynth(int wall, const Room& r);
void door(int wall, const Room& r);
void door3(float handleUp, bool handleLeft, int wall, const Room& r);
void frameW(int flags, int wall, const Room& r);
void holeA(int flags, int wall, const Room& r);
void workTop(int flags, int wall, const Room& r);
void table(int wall, const Room& r);
void chair(int wall, const Room& r);

// ---- Tiles ---------------------------------------------------------------------------

// One direction of a tiled area: the number of tiles or rows and the sizes, in tiles, of
// the first and the last of them.
struct TileRun {
    int count;
    float first, last;
    float size(int k) const { return k == 0 ? first : k == count - 1 ? last : 1.0f; }
};
// The tiles along a surface of the given length (also writes newFL and newBR).
TileRun planAlong(int bits, float length, float w);
// The rows across a surface of the given height, the first one at the top.
TileRun planRows(int bits, float height, float h);
// Texture s at the near and far edge of tile j; rising on cFront and cLeft.
void tileS(const TileRun& run, int j, bool rising, float& sNear, float& sFar);
// Texture t at the bottom and top of row i.
void rowT(const TileRun& rows, int i, float& tBottom, float& tTop);
void tileSurface(int alignH, int alignV, int kind, int surface, float T, float B, float P,
                 float S, float E, float h, float w);

// ---- The views and the turn -----------------------------------------------------------

void rightView(const Room& r);
void leftView(const Room& r);
void frontView(const Room& r);
void rearView(const Room& r);
void lastView(const Room& r);
void kitchenTable(const Room& r);
// This frame's turn of the room from the arrow keys and degree; sets viewSide.
void turnRoom();
