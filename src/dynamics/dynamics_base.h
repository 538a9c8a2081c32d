#pragma once
// The rigid-body model of the general six-axis arms: link data, the joint-position window and
// the joint state derived from it, measured and model torques, the collision thresholds and
// flags, the base parameters beta and the base regressor Y (tau = Y * beta).
#include <Eigen/Dense>

class JointVector;

class dynamicsBase {
public:
    static constexpr int JOINTS = 6;
    static constexpr int BETA_SIZE = 64;
    static constexpr int TERMS = 85;

    dynamicsBase();
    virtual ~dynamicsBase();
    dynamicsBase(const dynamicsBase&) = delete;
    dynamicsBase& operator=(const dynamicsBase&) = delete;

    // Term rows of the standard parameters (q in rad, dq rad/s, ddq rad/s^2; q1 unused), then
    // the base regressor of the same type. R_GENERAL_6S_1 and R_GENERAL_6S.
    void calcRegressorTerms6S1(const JointVector& q, const double* dq, const double* ddq);
    void buildRegressor6S1(Eigen::MatrixXd& y);
    void calcRegressorTerms6S(const JointVector& q, const double* dq, const double* ddq);
    void buildRegressor6S(Eigen::MatrixXd& y);

    // Collision test of one joint: flag = 1 when |measured - model| exceeds its threshold.
    void colliDetecJoint1(double modelTorque, double measuredTorque, int* flag) const;
    void colliDetecJoint2(double modelTorque, double measuredTorque, int* flag) const;
    void colliDetecJoint3(double modelTorque, double measuredTorque, int* flag) const;
    void colliDetecJoint4(double modelTorque, double measuredTorque, int* flag) const;
    void colliDetecJoint5(double modelTorque, double measuredTorque, int* flag) const;
    void colliDetecJoint6(double modelTorque, double measuredTorque, int* flag) const;
    // joint 1-based.
    void colliDetecJoint(int joint, double modelTorque, double measuredTorque, int* flag) const;

    double m_a[JOINTS] = {};
    double m_d[JOINTS] = {};
    double m_reducRatio[JOINTS] = {};
    double m_linkParam[JOINTS][12] = {};
    double m_gravity = -9.81;
    double m_colliThreshold[JOINTS] = {};
    Eigen::MatrixXd m_posWindow;
    double m_jointVel[JOINTS] = {};
    double m_jointAcc[JOINTS] = {};
    double m_torqMeasured[JOINTS] = {};
    double m_torqModelCopy[JOINTS] = {};
    double m_torqModel[JOINTS] = {};
    int m_colliFlag[JOINTS] = {};
    Eigen::MatrixXd m_beta;
    Eigen::MatrixXd m_regressor;
    double m_regTerms[JOINTS][TERMS] = {};

private:
    struct Chain;
    void calcTerms(const Chain& chain, const JointVector& q, const double* dq, const double* ddq);
    void buildRegressor(bool type6S1, Eigen::MatrixXd& y);
    void buildRegressorRow(bool type6S1, int row, Eigen::MatrixXd& y) const;
};
