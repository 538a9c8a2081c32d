#pragma once
// The layer patterns of a pallet unit: where the pieces of one layer lie relative to each
// other. Angles of the settings are whole degrees; offsets carry rz in radians.
#include <cstdint>
#include <memory>
#include <vector>

#include "pallet/pallet_pos.h"

class PalletUnit;

namespace Pallet {

// What a pattern takes from its unit.
struct PatternSizes {
    double length = 1.0;  // L, along Y of an unturned piece
    double width = 1.0;  // W, along X
    double gapX = 0.0;
    double gapY = 0.0;
    bool autoJustified = true;
};

struct EachPos {
    double X = 0.0;
    double Y = 0.0;
    double t = 0.0;  // degrees
    int32_t dir = 0;
    double h = 0.0;
};

enum GraphicKind : uint32_t { RANKS = 0, INTERTWINING = 1, GEAR_TYPE = 2, CUSTOM = 3 };

class GraphicDataBase {
public:
    explicit GraphicDataBase(uint32_t kind) : graphicType(kind) {}
    virtual ~GraphicDataBase() = default;
    virtual std::unique_ptr<GraphicDataBase> clone() const = 0;

    virtual void setXYNum(int /*x*/, int /*y*/) {}
    virtual void setRotationAngleWhole(int /*a*/) {}
    virtual void setRotationAngleSingle(int /*a*/) {}
    virtual void setWorkpieceSum(int /*n*/) {}
    virtual void setEachPos(int /*index*/, const EachPos& /*piece*/) {}
    virtual int getXNum() const = 0;
    virtual int getYNum() const = 0;
    virtual int getRotationAngleWhole() const = 0;
    virtual int getRotationAngleSingle() const = 0;
    virtual int getWorkpieceSum() const { return 0; }
    virtual std::vector<EachPos> getEachPos() const { return {}; }

    // Offsets before rotation and translation.
    virtual void createPositions(const PatternSizes& s, std::vector<PalletPos>& out) const = 0;
    virtual void rotateWhole(std::vector<PalletPos>& offsets) const = 0;
    virtual void rotateSingle(std::vector<PalletPos>& offsets) const = 0;
    virtual void calcAutoTransLen(const PatternSizes& s) = 0;

    uint32_t graphicType;
    double transLenX = 0.0;
    double transLenY = 0.0;
    double autoTransLenX = 0.0;
    double autoTransLenY = 0.0;
    std::vector<PalletPos> cache;

protected:
    // The automatic translation that turns the pattern about (cx, cy) by the whole angle.
    void centreTurn(const PatternSizes& s, double cx, double cy, int wholeAngle);
};

// Rows and columns; the criss-cross pattern shares its settings.
class GraphicDataRanks : public GraphicDataBase {
public:
    GraphicDataRanks() : GraphicDataBase(RANKS) {}
    std::unique_ptr<GraphicDataBase> clone() const override;
    void setXYNum(int x, int y) override;
    void setRotationAngleWhole(int a) override;
    void setRotationAngleSingle(int a) override;
    int getXNum() const override { return numX; }
    int getYNum() const override { return numY; }
    int getRotationAngleWhole() const override { return rotationAngleWhole; }
    int getRotationAngleSingle() const override { return rotationAngleSingle; }
    void createPositions(const PatternSizes& s, std::vector<PalletPos>& out) const override;
    void rotateWhole(std::vector<PalletPos>& offsets) const override;
    void rotateSingle(std::vector<PalletPos>& offsets) const override;
    void calcAutoTransLen(const PatternSizes& s) override;

    int32_t numX = 1;
    int32_t numY = 1;
    int32_t rotationAngleWhole = 0;
    int32_t rotationAngleSingle = 0;

protected:
    explicit GraphicDataRanks(uint32_t kind) : GraphicDataBase(kind) {}
    virtual const char* wholeAngleText() const;
    virtual const char* singleAngleText() const;
};

class GraphicDataIntertwining : public GraphicDataRanks {
public:
    GraphicDataIntertwining() : GraphicDataRanks(INTERTWINING) {}
    std::unique_ptr<GraphicDataBase> clone() const override;
    void createPositions(const PatternSizes& s, std::vector<PalletPos>& out) const override;
    void calcAutoTransLen(const PatternSizes& s) override;

protected:
    const char* wholeAngleText() const override;
    const char* singleAngleText() const override;
};

class GraphicDataGearType : public GraphicDataBase {
public:
    GraphicDataGearType() : GraphicDataBase(GEAR_TYPE) {}
    std::unique_ptr<GraphicDataBase> clone() const override;
    void setRotationAngleWhole(int a) override;
    void setRotationAngleSingle(int a) override;
    int getXNum() const override { return 0; }
    int getYNum() const override { return 0; }
    int getRotationAngleWhole() const override { return rotationAngleWhole; }
    int getRotationAngleSingle() const override { return rotationAngleSingle; }
    void createPositions(const PatternSizes& s, std::vector<PalletPos>& out) const override;
    void rotateWhole(std::vector<PalletPos>& offsets) const override;
    void rotateSingle(std::vector<PalletPos>& offsets) const override;
    void calcAutoTransLen(const PatternSizes& s) override;

    int32_t rotationAngleWhole = 0;
    int32_t rotationAngleSingle = 0;
};

class GraphicDataCustom : public GraphicDataBase {
public:
    GraphicDataCustom() : GraphicDataBase(CUSTOM), eachVec(1) {}
    std::unique_ptr<GraphicDataBase> clone() const override;
    void setRotationAngleWhole(int a) override;
    void setWorkpieceSum(int n) override;
    void setEachPos(int index, const EachPos& piece) override;
    int getXNum() const override { return 0; }
    int getYNum() const override { return 0; }
    int getRotationAngleWhole() const override { return 0; }
    int getRotationAngleSingle() const override { return 0; }
    int getWorkpieceSum() const override { return sum; }
    std::vector<EachPos> getEachPos() const override { return eachVec; }
    void createPositions(const PatternSizes& s, std::vector<PalletPos>& out) const override;
    void rotateWhole(std::vector<PalletPos>& offsets) const override;
    void rotateSingle(std::vector<PalletPos>& /*offsets*/) const override {}
    void calcAutoTransLen(const PatternSizes& s) override;

    int32_t sum = 1;
    std::vector<EachPos> eachVec;
    int32_t rotationAngleWhole = 0;  // set only by the custom-pattern computation
};

// A quarter turn of (x, y): 90 gives (y, -x), 180 (-x, -y), -90 (-y, x); other angles none.
void quarterTurn(int angle, double& x, double& y);
// rz plus the angle of a quarter turn, folded into [-pi, pi].
double turnedRz(int angle, double rz);
bool isQuarterAngle(int angle);

// One of a unit's nine patterns with its change flag.
class GraphicHolder {
public:
    explicit GraphicHolder(const PalletUnit* owner);
    GraphicHolder(const GraphicHolder& other, const PalletUnit* owner);

    void setXYNum(int x, int y);
    void setRotationAngleWhole(int a);
    void setRotationAngleSingle(int a);
    void setWorkpieceSum(int n);
    void setEachPos(int index, const EachPos& piece);
    void setTransLen(double x, double y);
    // False (logged) for a kind outside 0 to 3: the pattern stays.
    bool setGraphicType(int kind);

    void getPositions(std::vector<PalletPos>& out);
    double getAutoTransLenX();
    double getAutoTransLenY();
    int getEachVec(std::vector<EachPos>& out);
    void convertToCustom();

    const GraphicDataBase& pattern() const { return *m_pattern; }
    uint32_t getGraphicType() const { return m_pattern->graphicType; }
    int getXNum() const { return m_pattern->getXNum(); }
    int getYNum() const { return m_pattern->getYNum(); }
    int getRotationAngleWhole() const { return m_pattern->getRotationAngleWhole(); }
    int getRotationAngleSingle() const { return m_pattern->getRotationAngleSingle(); }
    int getWorkpieceSum() const { return m_pattern->getWorkpieceSum(); }
    std::vector<EachPos> getEachPos() const { return m_pattern->getEachPos(); }
    double getTransLenX() const { return m_pattern->transLenX; }
    double getTransLenY() const { return m_pattern->transLenY; }

    bool changed = true;

private:
    PatternSizes sizes() const;
    std::unique_ptr<GraphicDataBase> m_pattern;
    const PalletUnit* m_owner;
};

}  // namespace Pallet
