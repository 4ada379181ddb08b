// The physics world on Box2D.
//
// Game code places objects; the world only reports contacts. One step:
//  1. every body is put at its object's x, y and rotation (coordinates in the
//     object's parent group, in metres), with zero velocity;
//  2. Box2D steps; the contact listener only records began/ended fixture pairs;
//  3. the records are delivered one at a time to the objects' collision
//     listeners. A listener may remove bodies and objects, so each delivery
//     first checks that both bodies still exist.
//
// Bodies are dynamic unless asked otherwise: Box2D pairs fixtures only when one
// body is dynamic, and sensor-to-sensor contacts are wanted. With no gravity and
// the velocity cleared before every step a dynamic body stays where it is put.
//
// While no dynamic body has a solid (non-sensor) fixture, no contact can push
// anything, and step 2 is only the part of b2World::Step that makes contacts:
// the new pairs of the bodies placed in step 1, then every contact updated (its
// began/ended events). b2World::Step would go on to integrate zero velocities
// and move every body through the broad phase a second time, to where it
// already is: nothing it reports changes, so the same contacts are reported in
// the same order. With a solid fixture on a dynamic body the whole step runs.
#include <box2d/box2d.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "engine/Display.h"
#include "engine/box2d/Box2DWorld.h"
#include "engine/box2d/FloatMath.h"

namespace engine::detail {

// The new pairs of a step, found as b2BroadPhase::UpdatePairs finds them, less
// the tree queries that could only find pairs Box2D drops. A fixture of a
// kinematic or static body pairs only with one of a dynamic body (two
// non-dynamic bodies never collide), and the game has a dynamic body or two
// among dozens of kinematic ones: each moved kinematic proxy is tested
// against the few dynamic proxies instead of querying the whole tree. The
// pairs that make contacts come in Box2D's own order: where the order within
// one query could matter (two dynamic proxies found, or a dynamic proxy
// moved) the tree is queried as Box2D does. The other pairs Box2D found were
// all refused by b2ContactManager::AddPair, which changes nothing on refusal.
struct NewPairs {
    b2BroadPhase* broadPhase = nullptr;
    b2ContactManager* manager = nullptr;
    bool rescan = true;         // the dynamic bodies' proxies changed
    std::vector<int32> dynamic; // proxy ids of fixtures of dynamic bodies
    std::vector<b2Pair> pairs;  // this step's, in UpdatePairs' order

    // b2BroadPhase::QueryCallback's pairs, for one query.
    struct Query {
        const b2DynamicTree* tree;
        int32 queryProxyId;
        std::vector<b2Pair>* pairs;
        bool QueryCallback(int32 proxyId) {
            if (proxyId == queryProxyId) return true;
            if (tree->WasMoved(proxyId) && proxyId > queryProxyId) return true;
            pairs->push_back(b2Pair{std::min(proxyId, queryProxyId), std::max(proxyId, queryProxyId)});
            return true;
        }
    };
};

} // namespace engine::detail

// b2BroadPhase keeps its move buffer to itself and to b2DynamicTree, its
// friend; this member of the tree, made for NewPairs alone, does the work of
// b2BroadPhase::UpdatePairs(b2ContactManager*) on the tree's broad phase.
template <>
inline void b2DynamicTree::Query<engine::detail::NewPairs>(engine::detail::NewPairs* job, const b2AABB&) const {
    b2BroadPhase& bp = *job->broadPhase;
    const auto isDynamic = [this](int32 proxyId) {
        return static_cast<const b2FixtureProxy*>(m_nodes[proxyId].userData)->fixture->GetBody()->GetType() ==
               b2_dynamicBody;
    };
    if (job->rescan) {
        job->dynamic.clear();
        for (int32 i = 0; i < m_nodeCapacity; ++i)
            if (m_nodes[i].height == 0 && isDynamic(i)) job->dynamic.push_back(i);
        job->rescan = false;
    }
    job->pairs.clear();
    for (int32 i = 0; i < bp.m_moveCount; ++i) {
        const int32 q = bp.m_moveBuffer[i];
        if (q == b2BroadPhase::e_nullProxy) continue;
        const b2AABB& fat = m_nodes[q].aabb;
        if (!isDynamic(q)) {
            int found = 0;
            int32 other = b2BroadPhase::e_nullProxy;
            for (int32 d : job->dynamic) {
                if (m_nodes[d].moved && d > q) continue; // found by d's own query
                if (b2TestOverlap(m_nodes[d].aabb, fat)) {
                    ++found;
                    other = d;
                }
            }
            if (found == 0) continue;
            if (found == 1) {
                job->pairs.push_back(b2Pair{std::min(q, other), std::max(q, other)});
                continue;
            }
        }
        engine::detail::NewPairs::Query query{this, q, &job->pairs};
        Query(&query, fat);
    }
    for (const b2Pair& p : job->pairs)
        job->manager->AddPair(m_nodes[p.proxyIdA].userData, m_nodes[p.proxyIdB].userData);
    for (int32 i = 0; i < bp.m_moveCount; ++i)
        if (bp.m_moveBuffer[i] != b2BroadPhase::e_nullProxy) m_nodes[bp.m_moveBuffer[i]].moved = false;
    bp.m_moveCount = 0;
}

namespace engine::detail {

// b2BroadPhase::MoveProxy for one proxy: Box2D's b2DynamicTree::MoveProxy
// (its RemoveLeaf, InsertLeaf and Balance) and then BufferMove when the proxy
// left its enlarged box, as one function of the tree's (below). The tree
// evolves node for node as Box2D's does: the same tests, the same arithmetic
// in the same order (Box2D 2.4.1's, the version the desktop's package and the
// browser's source give), the same nodes taken from and given back to the
// free list; the contacts' order within a step follows from the tree's shape.
// What goes is the calls between them (Balance is called at every node on the
// way to the root, twice a move, in Box2D's shared library through its
// procedure table). Checked against the Box2D linked by
// MirrorWorld::differences and the contact order test.
//
// The tree move below follows Box2D's b2_dynamic_tree.cpp line for line, and
// keeps its licence: Copyright (c) 2019 Erin Catto, MIT (see debian/copyright).
struct LeafMove {
    b2BroadPhase* broadPhase;
    int32 proxyId;
    const b2AABB* aabb;
    b2Vec2 displacement;
};

} // namespace engine::detail

template <>
inline void b2DynamicTree::Query<engine::detail::LeafMove>(engine::detail::LeafMove* job, const b2AABB&) const {
    // The broad phase's tree, which is not const: b2BroadPhase::Query hands it out so.
    b2DynamicTree& tree = const_cast<b2DynamicTree&>(*this);
    b2TreeNode* const nodes = m_nodes;
    const int32 leaf = job->proxyId;
    const b2AABB& aabb = *job->aabb;

    b2AABB fatAABB;
    const b2Vec2 r(b2_aabbExtension, b2_aabbExtension);
    fatAABB.lowerBound = aabb.lowerBound - r;
    fatAABB.upperBound = aabb.upperBound + r;
    const b2Vec2 d = b2_aabbMultiplier * job->displacement;
    if (d.x < 0.0f) {
        fatAABB.lowerBound.x += d.x;
    } else {
        fatAABB.upperBound.x += d.x;
    }
    if (d.y < 0.0f) {
        fatAABB.lowerBound.y += d.y;
    } else {
        fatAABB.upperBound.y += d.y;
    }
    if (nodes[leaf].aabb.Contains(aabb)) {
        b2AABB hugeAABB;
        hugeAABB.lowerBound = fatAABB.lowerBound - 4.0f * r;
        hugeAABB.upperBound = fatAABB.upperBound + 4.0f * r;
        if (hugeAABB.Contains(nodes[leaf].aabb)) return;
    }

    // Balance(iA): a rotation where one child is two levels taller.
    const auto balance = [&](int32 iA) {
        b2TreeNode* A = nodes + iA;
        if (A->IsLeaf() || A->height < 2) return iA;
        const int32 iB = A->child1;
        const int32 iC = A->child2;
        b2TreeNode* B = nodes + iB;
        b2TreeNode* C = nodes + iC;
        const int32 lean = C->height - B->height;
        if (lean > 1) { // C up
            const int32 iF = C->child1;
            const int32 iG = C->child2;
            b2TreeNode* F = nodes + iF;
            b2TreeNode* G = nodes + iG;
            C->child1 = iA;
            C->parent = A->parent;
            A->parent = iC;
            if (C->parent != b2_nullNode) {
                if (nodes[C->parent].child1 == iA) {
                    nodes[C->parent].child1 = iC;
                } else {
                    nodes[C->parent].child2 = iC;
                }
            } else {
                tree.m_root = iC;
            }
            if (F->height > G->height) {
                C->child2 = iF;
                A->child2 = iG;
                G->parent = iA;
                A->aabb.Combine(B->aabb, G->aabb);
                C->aabb.Combine(A->aabb, F->aabb);
                A->height = 1 + b2Max(B->height, G->height);
                C->height = 1 + b2Max(A->height, F->height);
            } else {
                C->child2 = iG;
                A->child2 = iF;
                F->parent = iA;
                A->aabb.Combine(B->aabb, F->aabb);
                C->aabb.Combine(A->aabb, G->aabb);
                A->height = 1 + b2Max(B->height, F->height);
                C->height = 1 + b2Max(A->height, G->height);
            }
            return iC;
        }
        if (lean < -1) { // B up
            const int32 iD = B->child1;
            const int32 iE = B->child2;
            b2TreeNode* D = nodes + iD;
            b2TreeNode* E = nodes + iE;
            B->child1 = iA;
            B->parent = A->parent;
            A->parent = iB;
            if (B->parent != b2_nullNode) {
                if (nodes[B->parent].child1 == iA) {
                    nodes[B->parent].child1 = iB;
                } else {
                    nodes[B->parent].child2 = iB;
                }
            } else {
                tree.m_root = iB;
            }
            if (D->height > E->height) {
                B->child2 = iD;
                A->child1 = iE;
                E->parent = iA;
                A->aabb.Combine(C->aabb, E->aabb);
                B->aabb.Combine(A->aabb, D->aabb);
                A->height = 1 + b2Max(C->height, E->height);
                B->height = 1 + b2Max(A->height, D->height);
            } else {
                B->child2 = iE;
                A->child1 = iD;
                D->parent = iA;
                A->aabb.Combine(C->aabb, D->aabb);
                B->aabb.Combine(A->aabb, E->aabb);
                A->height = 1 + b2Max(C->height, D->height);
                B->height = 1 + b2Max(A->height, E->height);
            }
            return iB;
        }
        return iA;
    };
    // The walk back to the root after a removal or an insertion; balance()
    // called only where it rotates (most nodes lean by one level or none).
    const auto fixUpwards = [&](int32 index) {
        while (index != b2_nullNode) {
            const b2TreeNode& a = nodes[index];
            if (a.height >= 2) {
                const int32 lean = nodes[a.child2].height - nodes[a.child1].height;
                if (lean > 1 || lean < -1) index = balance(index);
            }
            b2TreeNode& n = nodes[index];
            n.aabb.Combine(nodes[n.child1].aabb, nodes[n.child2].aabb);
            n.height = 1 + b2Max(nodes[n.child1].height, nodes[n.child2].height);
            index = n.parent;
        }
    };

    // RemoveLeaf
    if (leaf == m_root) {
        tree.m_root = b2_nullNode;
    } else {
        const int32 parent = nodes[leaf].parent;
        const int32 grandParent = nodes[parent].parent;
        const int32 sibling = nodes[parent].child1 == leaf ? nodes[parent].child2 : nodes[parent].child1;
        if (grandParent != b2_nullNode) {
            if (nodes[grandParent].child1 == parent) {
                nodes[grandParent].child1 = sibling;
            } else {
                nodes[grandParent].child2 = sibling;
            }
            nodes[sibling].parent = grandParent;
        } else {
            tree.m_root = sibling;
            nodes[sibling].parent = b2_nullNode;
        }
        // FreeNode
        nodes[parent].next = m_freeList;
        nodes[parent].height = -1;
        tree.m_freeList = parent;
        --tree.m_nodeCount;
        if (grandParent != b2_nullNode) fixUpwards(grandParent);
    }

    nodes[leaf].aabb = fatAABB;

    // InsertLeaf
    ++tree.m_insertionCount;
    if (m_root == b2_nullNode) {
        tree.m_root = leaf;
        nodes[leaf].parent = b2_nullNode;
    } else {
        const b2AABB leafAABB = nodes[leaf].aabb;
        int32 index = m_root;
        while (!nodes[index].IsLeaf()) {
            const int32 child1 = nodes[index].child1;
            const int32 child2 = nodes[index].child2;
            const float area = nodes[index].aabb.GetPerimeter();
            b2AABB combinedAABB;
            combinedAABB.Combine(nodes[index].aabb, leafAABB);
            const float combinedArea = combinedAABB.GetPerimeter();
            const float cost = 2.0f * combinedArea;
            const float inheritanceCost = 2.0f * (combinedArea - area);
            const auto descentCost = [&](int32 child) {
                b2AABB box;
                box.Combine(leafAABB, nodes[child].aabb);
                if (nodes[child].IsLeaf()) return box.GetPerimeter() + inheritanceCost;
                const float oldArea = nodes[child].aabb.GetPerimeter();
                const float newArea = box.GetPerimeter();
                return (newArea - oldArea) + inheritanceCost;
            };
            const float cost1 = descentCost(child1);
            const float cost2 = descentCost(child2);
            if (cost < cost1 && cost < cost2) break;
            index = cost1 < cost2 ? child1 : child2;
        }
        const int32 sibling = index;
        const int32 oldParent = nodes[sibling].parent;
        // AllocateNode: the node the removal gave back heads the free list.
        const int32 newParent = tree.AllocateNode();
        nodes[newParent].parent = oldParent;
        nodes[newParent].userData = nullptr;
        nodes[newParent].aabb.Combine(leafAABB, nodes[sibling].aabb);
        nodes[newParent].height = nodes[sibling].height + 1;
        if (oldParent != b2_nullNode) {
            if (nodes[oldParent].child1 == sibling) {
                nodes[oldParent].child1 = newParent;
            } else {
                nodes[oldParent].child2 = newParent;
            }
        } else {
            tree.m_root = newParent;
        }
        nodes[newParent].child1 = sibling;
        nodes[newParent].child2 = leaf;
        nodes[sibling].parent = newParent;
        nodes[leaf].parent = newParent;
        fixUpwards(newParent);
    }
    nodes[leaf].moved = true;
    job->broadPhase->BufferMove(leaf);
}

namespace engine::detail {

// For MirrorWorld::differences: whether another broad phase's tree has the
// same nodes (but their user data, the fixtures of another world), the same
// root and the same free list.
struct SameTree {
    const b2BroadPhase* other;
    bool same = false;
};

} // namespace engine::detail

template <>
inline void b2DynamicTree::Query<engine::detail::SameTree>(engine::detail::SameTree* job, const b2AABB&) const {
    const b2DynamicTree& o = job->other->m_tree;
    job->same = m_root == o.m_root && m_nodeCount == o.m_nodeCount && m_nodeCapacity == o.m_nodeCapacity &&
                m_freeList == o.m_freeList && m_insertionCount == o.m_insertionCount;
    for (int32 i = 0; job->same && i < m_nodeCapacity; ++i) {
        const b2TreeNode& a = m_nodes[i];
        const b2TreeNode& b = o.m_nodes[i];
        job->same = a.height == b.height && a.parent == b.parent; // parent: next in the free list
        if (a.height >= 0)
            job->same = job->same && a.child1 == b.child1 && a.child2 == b.child2 && a.moved == b.moved &&
                        std::memcmp(&a.aabb, &b.aabb, sizeof a.aabb) == 0;
    }
}

namespace engine::detail {
namespace {

// A fixture's proxy of one child shape: Box2D hands out only its box, const;
// the box is the proxy's first member and the fixture is not const.
b2FixtureProxy& proxyOf(const b2Fixture& fixture, int32 child) {
    return *reinterpret_cast<b2FixtureProxy*>(const_cast<b2AABB*>(&fixture.GetAABB(child)));
}

constexpr float kPpm = PhysicsWorld::kPixelsPerMetre;
constexpr float kRadiansPerDegree = 3.14159265358979323846f / 180.0f;
// Box2D welds polygon points closer than this (metres).
constexpr float kWeldDistance = 0.5f * b2_linearSlop;
// Smallest polygon accepted, in square content units; Box2D asserts on
// polygons with (almost) no area.
constexpr float kMinPolygonArea = 0.5f;

class Box2DWorld;

// What the world knows of one body. Shared with pending contact records so
// that a record outliving its body can tell.
struct BodyRecord {
    DisplayObject* object = nullptr;
    std::weak_ptr<DisplayObject> handle;
    b2Body* body = nullptr;
    Box2DWorld* owner = nullptr;
    std::size_t slot = 0; // position in the world's list
    int fixtures = 0;
    int solidOnDynamic = 0; // non-sensor fixtures of a dynamic body
    bool alive() const { return body != nullptr; }
};

class Box2DBody final : public PhysicsBody {
public:
    explicit Box2DBody(std::shared_ptr<BodyRecord> record) : record_(std::move(record)) {}
    ~Box2DBody() override;
    Box2DBody(const Box2DBody&) = delete;
    Box2DBody& operator=(const Box2DBody&) = delete;

    bool isBullet() const override { return record_->body && record_->body->IsBullet(); }
    void setBullet(bool on) override {
        if (record_->body) record_->body->SetBullet(on);
    }
    int fixtureCount() const override { return record_->fixtures; }
    Placement placement() const override {
        if (!record_->body) return {};
        const b2Transform& t = record_->body->GetTransform();
        return {.x = t.p.x, .y = t.p.y, .sin = t.q.s, .cos = t.q.c};
    }

private:
    std::shared_ptr<BodyRecord> record_;
};

struct ContactRecord {
    CollisionEvent::Phase phase;
    std::shared_ptr<BodyRecord> a, b;
    int elementA, elementB;
};

using ShapeVariant = std::variant<b2PolygonShape, b2CircleShape>;

struct FixturePlan {
    ShapeVariant shape;
    double density, friction, bounce;
    bool isSensor;
    FixtureFilter filter;
};

double cross(b2Vec2 o, b2Vec2 a, b2Vec2 b) {
    return static_cast<double>(a.x - o.x) * (b.y - o.y) - static_cast<double>(a.y - o.y) * (b.x - o.x);
}

// Convex hull (counter-clockwise in Box2D's frame, which is the screen's
// clockwise since y grows downwards), collinear points dropped.
std::vector<b2Vec2> convexHull(std::vector<b2Vec2> pts) {
    std::sort(pts.begin(), pts.end(), [](b2Vec2 p, b2Vec2 q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
    if (pts.size() < 3) return pts;
    std::vector<b2Vec2> hull(2 * pts.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    for (std::size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    hull.resize(k - 1);
    return hull;
}

double signedArea(const std::vector<b2Vec2>& pts) {
    double sum = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const b2Vec2& p = pts[i];
        const b2Vec2& q = pts[(i + 1) % pts.size()];
        sum += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
    }
    return sum / 2;
}

// Box2D asserts (and then substitutes a 2 m box) on polygons it cannot use, so
// they are refused here with a reason instead.
std::optional<b2PolygonShape> makePolygon(const std::vector<double>& coords, int index) {
    const std::size_t n = coords.size() / 2;
    if (coords.size() % 2 != 0 || n < 3 || n > static_cast<std::size_t>(b2_maxPolygonVertices)) {
        std::fprintf(stderr, "physics: fixture %d needs 3 to %d vertices (x, y pairs), got %zu numbers\n", index,
                     b2_maxPolygonVertices, coords.size());
        return std::nullopt;
    }
    std::vector<b2Vec2> welded;
    for (std::size_t i = 0; i < n; ++i) {
        double x = coords[2 * i], y = coords[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) {
            std::fprintf(stderr, "physics: fixture %d has a vertex that is not a number\n", index);
            return std::nullopt;
        }
        b2Vec2 v(static_cast<float>(x) / kPpm, static_cast<float>(y) / kPpm);
        bool unique = true;
        for (const b2Vec2& w : welded)
            if (b2DistanceSquared(v, w) < kWeldDistance * kWeldDistance) unique = false;
        if (unique) welded.push_back(v);
    }
    std::vector<b2Vec2> hull = convexHull(welded);
    const double hullArea = hull.size() >= 3 ? signedArea(hull) : 0.0;
    if (hull.size() < 3 || hullArea * kPpm * kPpm < kMinPolygonArea) {
        std::fprintf(stderr, "physics: fixture %d is a polygon without area\n", index);
        return std::nullopt;
    }
    // The shape is the hull; say so when that differs from the outline given.
    if (welded.size() == n && std::fabs(std::fabs(signedArea(welded)) - hullArea) > 1e-3 * hullArea)
        std::fprintf(stderr, "physics: fixture %d is not convex; its convex hull is used\n", index);
    b2PolygonShape shape;
    shape.Set(hull.data(), static_cast<int32>(hull.size()));
    return shape;
}

std::optional<FixturePlan> makePlan(const FixtureDef& def, int index) {
    FixturePlan plan{b2CircleShape{}, def.density, def.friction, def.bounce, def.isSensor, def.filter};
    if (!std::isfinite(def.density) || def.density < 0 || !std::isfinite(def.friction) || !std::isfinite(def.bounce)) {
        std::fprintf(stderr, "physics: fixture %d has a bad density, friction or bounce\n", index);
        return std::nullopt;
    }
    if (def.radius && !def.shape.empty()) {
        std::fprintf(stderr, "physics: fixture %d has both a radius and a polygon\n", index);
        return std::nullopt;
    }
    if (def.radius) {
        if (!std::isfinite(*def.radius) || *def.radius <= 0) {
            std::fprintf(stderr, "physics: fixture %d has a radius that is not positive\n", index);
            return std::nullopt;
        }
        b2CircleShape circle;
        circle.m_radius = static_cast<float>(*def.radius) / kPpm;
        plan.shape = circle;
        return plan;
    }
    if (def.shape.empty()) {
        std::fprintf(stderr, "physics: fixture %d has neither a radius nor a polygon\n", index);
        return std::nullopt;
    }
    auto polygon = makePolygon(def.shape, index);
    if (!polygon) return std::nullopt;
    plan.shape = *polygon;
    return plan;
}

// The object's box relative to its position (x, y), before rotation and scale:
// for a group the bounds of its content, otherwise width × height placed by
// the anchors.
std::optional<std::vector<double>> defaultOutline(const DisplayObject& object) {
    float x0 = 0, y0 = 0, w = 0, h = 0;
    if (auto group = dynamic_cast<const Group*>(&object)) {
        auto bounds = group->localContentBounds();
        if (!bounds) return std::nullopt;
        x0 = bounds->x;
        y0 = bounds->y;
        w = bounds->w;
        h = bounds->h;
    } else {
        w = object.width();
        h = object.height();
        if (object.usesAnchor()) {
            x0 = -object.anchorX * w;
            y0 = -object.anchorY * h;
        }
    }
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    // Clockwise on screen, as fixture lists are given.
    return std::vector<double>{x0, y0, x0 + w, y0, x0 + w, y0 + h, x0, y0 + h};
}

b2BodyType toBox2D(BodyOptions::Type t) {
    switch (t) {
    case BodyOptions::Type::staticBody: return b2_staticBody;
    case BodyOptions::Type::kinematicBody: return b2_kinematicBody;
    case BodyOptions::Type::dynamicBody: break;
    }
    return b2_dynamicBody;
}

// What b2Body::SetTransform(p, angle) does to an enabled body, the same
// arithmetic to the bit, less what only repeats: each fixture's box is
// computed once (Box2D computes it twice, for the sweep's start and end,
// which a placed body has alike), and an angle the body already has keeps
// its sine and cosine (Box2D keeps them computed from its angle). Left out
// as well: the world's flag that b2World::Step should look for new
// contacts, which the contacts-only step always does. Box2D's getters hand
// these members out const (the body is not), and a body's sweep is reached
// by its first member. Checked against SetTransform by
// MirrorWorld::differences.
void moveBody(b2Body& body, b2BroadPhase& broadPhase, const b2Vec2& p, float angle) {
    auto& xf = const_cast<b2Transform&>(body.GetTransform());
    auto& sweep = *reinterpret_cast<b2Sweep*>(const_cast<b2Vec2*>(&body.GetLocalCenter()));
    if (std::memcmp(&angle, &sweep.a, sizeof angle) != 0) xf.q.Set(angle); // -0 turns otherwise than 0
    xf.p = p;
    sweep.c = b2Mul(xf, sweep.localCenter);
    sweep.a = angle;
    sweep.c0 = sweep.c;
    sweep.a0 = angle;
    for (b2Fixture* f = body.GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape& shape = *f->GetShape();
        for (int32 i = 0, n = shape.GetChildCount(); i < n; ++i) {
            b2FixtureProxy& proxy = proxyOf(*f, i);
            shape.ComputeAABB(&proxy.aabb, xf, proxy.childIndex);
            const b2Vec2 centre = proxy.aabb.GetCenter();
            LeafMove move{&broadPhase, proxy.proxyId, &proxy.aabb, centre - centre};
            broadPhase.Query(&move, proxy.aabb); // broadPhase.MoveProxy(proxyId, aabb, displacement)
        }
    }
}

class Box2DWorld final : public PhysicsWorld, private b2ContactListener {
public:
    Box2DWorld() : world_(b2Vec2(0, 0)) {
        world_.SetAllowSleeping(false);
        world_.SetContactListener(this);
    }

    ~Box2DWorld() override {
        // Objects may outlive the world (statics at exit): cut their bodies loose.
        for (auto& r : records_) {
            r->body = nullptr;
            r->owner = nullptr;
        }
        world_.SetContactListener(nullptr);
    }

    bool addBody(DisplayObject& object, const BodyOptions& options, const std::vector<FixtureDef>& fixtures) override {
        if (object.removed() || object.body()) return false;
        if (inBox2DStep_) {
            std::fprintf(stderr, "physics: addBody inside the step is ignored\n");
            return false;
        }
        std::vector<FixturePlan> plans;
        if (fixtures.empty()) {
            auto outline = defaultOutline(object);
            if (!outline) {
                std::fprintf(stderr, "physics: a %.*s without size cannot have the default outline\n",
                             static_cast<int>(object.kind().size()), object.kind().data());
                return false;
            }
            FixtureDef def;
            def.density = options.density;
            def.friction = options.friction;
            def.bounce = options.bounce;
            def.isSensor = options.isSensor;
            def.filter = options.filter;
            def.shape = std::move(*outline);
            auto plan = makePlan(def, 1);
            if (!plan) return false;
            plans.push_back(std::move(*plan));
        } else {
            for (std::size_t i = 0; i < fixtures.size(); ++i) {
                auto plan = makePlan(fixtures[i], static_cast<int>(i) + 1);
                if (!plan) return false;
                plans.push_back(std::move(*plan));
            }
        }

        auto record = std::make_shared<BodyRecord>();
        record->object = &object;
        record->handle = object.weak_from_this();
        record->owner = this;
        record->fixtures = static_cast<int>(plans.size());

        b2BodyDef bd;
        bd.type = toBox2D(options.bodyType);
        bd.position.Set(object.x / kPpm, object.y / kPpm);
        bd.angle = object.rotation * kRadiansPerDegree;
        bd.bullet = options.isBullet;
        bd.allowSleep = false;
        bd.userData.pointer = reinterpret_cast<uintptr_t>(record.get());
        record->body = world_.CreateBody(&bd);

        for (std::size_t i = 0; i < plans.size(); ++i) {
            const FixturePlan& s = plans[i];
            b2FixtureDef fd;
            fd.shape = std::visit([](const auto& shape) -> const b2Shape* { return &shape; }, s.shape);
            fd.density = static_cast<float>(s.density);
            fd.friction = static_cast<float>(s.friction);
            fd.restitution = static_cast<float>(s.bounce);
            fd.isSensor = s.isSensor;
            fd.filter.categoryBits = s.filter.categoryBits;
            fd.filter.maskBits = s.filter.maskBits;
            fd.filter.groupIndex = s.filter.groupIndex;
            fd.userData.pointer = i + 1; // 1-based element number
            record->body->CreateFixture(&fd);
        }

        if (bd.type == b2_dynamicBody) {
            newPairs_.rescan = true;
            for (const FixturePlan& plan : plans) record->solidOnDynamic += plan.isSensor ? 0 : 1;
        }
        solidOnDynamic_ += record->solidOnDynamic;
        record->slot = records_.size();
        records_.push_back(record);
        object.attachBody(std::make_unique<Box2DBody>(std::move(record)));
        return true;
    }

    void removeBody(DisplayObject& object) override {
        // The body's destructor takes it out of the world.
        object.detachBody().reset();
    }

    void destroy(BodyRecord& record) {
        b2Body* body = record.body;
        if (!body) return;
        record.body = nullptr;
        record.owner = nullptr;
        solidOnDynamic_ -= record.solidOnDynamic;
        body->GetUserData().pointer = 0;
        if (body->GetType() == b2_dynamicBody) newPairs_.rescan = true;
        if (inBox2DStep_) {
            doomed_.push_back(body);
        } else {
            world_.DestroyBody(body);
        }
        std::size_t slot = record.slot;
        if (slot + 1 != records_.size()) {
            records_[slot] = std::move(records_.back());
            records_[slot]->slot = slot;
        }
        records_.pop_back();
    }

    void step(double dtSeconds) override {
        if (stepping_) return;
        stepping_ = true;
        const bool contactsOnly = solidOnDynamic_ == 0;
        b2BroadPhase& broadPhase = const_cast<b2ContactManager&>(world_.GetContactManager()).m_broadPhase;
        for (const auto& r : records_) place(*r, contactsOnly ? &broadPhase : nullptr);
        inBox2DStep_ = true;
        if (contactsOnly) {
            findAndUpdateContacts(world_, newPairs_);
        } else {
            world_.Step(static_cast<float>(dtSeconds), 8, 3);
        }
        inBox2DStep_ = false;
        for (b2Body* b : doomed_) world_.DestroyBody(b);
        doomed_.clear();

        std::vector<ContactRecord> contacts = std::move(pending_);
        pending_.clear();
        for (const ContactRecord& c : contacts) {
            deliver(c.phase, *c.a, c.elementA, *c.b, c.elementB);
            deliver(c.phase, *c.b, c.elementB, *c.a, c.elementA);
        }
        stepping_ = false;
    }

    int bodyCount() const override { return static_cast<int>(records_.size()); }

    const std::vector<std::shared_ptr<BodyRecord>>& records() const { return records_; }
    const b2BroadPhase& broadPhase() const { return world_.GetContactManager().m_broadPhase; }

    // What b2World::Step does first: pairs for the fixtures that moved, then
    // every contact updated, with the listener's calls.
    static void findAndUpdateContacts(b2World& world, NewPairs& pairs) {
        // The contact manager is the world's own member; Box2D hands it out const only.
        auto& contacts = const_cast<b2ContactManager&>(world.GetContactManager());
        pairs.broadPhase = &contacts.m_broadPhase;
        pairs.manager = &contacts;
        contacts.m_broadPhase.Query(&pairs, b2AABB{}); // b2ContactManager::FindNewContacts
        contacts.Collide();
    }

private:
    // broadPhase: the world's, for a step that only finds contacts (moveBody);
    // null for a whole b2World::Step.
    static void place(BodyRecord& r, b2BroadPhase* broadPhase) {
        const DisplayObject& o = *r.object;
        b2Vec2 p(o.x / kPpm, o.y / kPpm);
        float angle = o.rotation * kRadiansPerDegree;
        b2Body* b = r.body;
        // Moving a body costs a broad-phase update; most bodies sit still between steps.
        if (b->GetPosition() != p || b->GetAngle() != angle) {
            if (broadPhase && b->IsEnabled()) moveBody(*b, *broadPhase, p, angle);
            else b->SetTransform(p, angle);
        }
        b->SetLinearVelocity(b2Vec2(0, 0));
        b->SetAngularVelocity(0);
    }

    void deliver(CollisionEvent::Phase phase, const BodyRecord& self, int selfElement, const BodyRecord& other,
                 int otherElement) {
        if (!self.alive() || !other.alive()) return;
        auto target = self.handle.lock();
        auto otherObject = other.handle.lock();
        if (!target || !otherObject || target->removed() || otherObject->removed()) return;
        if (!target->collisionListener()) return;
        // A copy: the listener may remove its own object, which drops the original.
        CollisionListener listener = target->collisionListener();
        CollisionEvent e;
        e.phase = phase;
        e.target = target.get();
        e.other = std::move(otherObject);
        e.selfElement = selfElement;
        e.otherElement = otherElement;
        listener(e);
    }

    void record(b2Contact* contact, CollisionEvent::Phase phase) {
        // Box2D also ends contacts when a body is destroyed; those are not reported.
        if (!inBox2DStep_) return;
        b2Fixture* fa = contact->GetFixtureA();
        b2Fixture* fb = contact->GetFixtureB();
        auto* ra = reinterpret_cast<BodyRecord*>(fa->GetBody()->GetUserData().pointer);
        auto* rb = reinterpret_cast<BodyRecord*>(fb->GetBody()->GetUserData().pointer);
        if (!ra || !rb) return;
        pending_.push_back(ContactRecord{phase, records_[ra->slot], records_[rb->slot],
                                         static_cast<int>(fa->GetUserData().pointer),
                                         static_cast<int>(fb->GetUserData().pointer)});
    }

    void BeginContact(b2Contact* contact) override { record(contact, CollisionEvent::Phase::began); }
    void EndContact(b2Contact* contact) override { record(contact, CollisionEvent::Phase::ended); }

    b2World world_;
    std::vector<std::shared_ptr<BodyRecord>> records_;
    int solidOnDynamic_ = 0; // over all bodies: while 0, no contact can push
    std::vector<ContactRecord> pending_;
    std::vector<b2Body*> doomed_;
    NewPairs newPairs_;
    bool stepping_ = false;    // placing, stepping or delivering
    bool inBox2DStep_ = false; // inside b2World::Step: record only
};

Box2DBody::~Box2DBody() {
    if (record_->owner) record_->owner->destroy(*record_);
}

} // namespace

} // namespace engine::detail

std::unique_ptr<engine::PhysicsWorld> engine::box2d::makeWorld() {
    linkFloatMath();
    return std::make_unique<detail::Box2DWorld>();
}

struct engine::box2d::MirrorWorld::Impl final : b2ContactListener {
    struct Copy {
        std::weak_ptr<detail::BodyRecord> source;
        const detail::BodyRecord* record; // alive while source is, checked by match()
        b2Body* body;
    };
    const detail::Box2DWorld& source;
    Step how;
    b2World world{b2Vec2(0, 0)};
    std::vector<Copy> copies;
    detail::NewPairs pairs;
    long long began = 0;
    std::vector<Contact> contacts;

    Impl(const detail::Box2DWorld& from, Step step) : source(from), how(step) {
        world.SetAllowSleeping(false);
        world.SetContactListener(this);
    }
    ~Impl() override { world.SetContactListener(nullptr); }
    void BeginContact(b2Contact* c) override {
        ++began;
        record(c, true);
    }
    void EndContact(b2Contact* c) override { record(c, false); }
    void record(b2Contact* c, bool begun) {
        b2Fixture* a = c->GetFixtureA();
        b2Fixture* b = c->GetFixtureB();
        contacts.push_back(Contact{begun, a->GetBody()->GetUserData().pointer,
                                   static_cast<int>(a->GetUserData().pointer), b->GetBody()->GetUserData().pointer,
                                   static_cast<int>(b->GetUserData().pointer)});
    }

    void add(const std::shared_ptr<detail::BodyRecord>& record) {
        const b2Body* from = record->body;
        b2BodyDef bd;
        bd.type = from->GetType();
        bd.position = from->GetPosition();
        bd.angle = from->GetAngle();
        bd.bullet = from->IsBullet();
        bd.allowSleep = false;
        bd.userData.pointer = reinterpret_cast<std::uintptr_t>(record.get());
        b2Body* body = world.CreateBody(&bd);
        // Box2D lists fixtures newest first: made again in the order they were made.
        std::vector<const b2Fixture*> fixtures;
        for (const b2Fixture* f = from->GetFixtureList(); f; f = f->GetNext()) fixtures.push_back(f);
        for (auto f = fixtures.rbegin(); f != fixtures.rend(); ++f) {
            b2FixtureDef fd;
            fd.shape = (*f)->GetShape();
            fd.density = (*f)->GetDensity();
            fd.friction = (*f)->GetFriction();
            fd.restitution = (*f)->GetRestitution();
            fd.isSensor = (*f)->IsSensor();
            fd.filter = (*f)->GetFilterData();
            fd.userData = const_cast<b2Fixture*>(*f)->GetUserData(); // Box2D has no const getter
            body->CreateFixture(&fd);
        }
        copies.push_back(Copy{record, record.get(), body});
    }
};

engine::box2d::MirrorWorld::MirrorWorld(const PhysicsWorld& source, Step how)
    : impl_(std::make_unique<Impl>(dynamic_cast<const detail::Box2DWorld&>(source), how)) {
    match();
}

engine::box2d::MirrorWorld::~MirrorWorld() = default;

void engine::box2d::MirrorWorld::match() {
    auto& copies = impl_->copies;
    for (std::size_t i = 0; i < copies.size();) {
        auto record = copies[i].source.lock();
        if (record && record->alive()) {
            ++i;
            continue;
        }
        impl_->world.DestroyBody(copies[i].body);
        impl_->pairs.rescan = true;
        copies[i] = copies.back();
        copies.pop_back();
    }
    for (const auto& record : impl_->source.records()) {
        const bool copied = std::any_of(copies.begin(), copies.end(),
                                        [&](const Impl::Copy& c) { return c.source.lock() == record; });
        if (!copied) {
            impl_->add(record);
            impl_->pairs.rescan = true;
        }
    }
}

void engine::box2d::MirrorWorld::step(double dtSeconds) {
    b2BroadPhase& broadPhase = const_cast<b2ContactManager&>(impl_->world.GetContactManager()).m_broadPhase;
    for (const auto& copy : impl_->copies) {
        const b2Body* from = copy.record->body;
        b2Body* b = copy.body;
        if (b->GetPosition() != from->GetPosition() || b->GetAngle() != from->GetAngle()) {
            if (impl_->how == Step::contacts) detail::moveBody(*b, broadPhase, from->GetPosition(), from->GetAngle());
            else b->SetTransform(from->GetPosition(), from->GetAngle());
        }
        b->SetLinearVelocity(b2Vec2(0, 0));
        b->SetAngularVelocity(0);
    }
    if (impl_->how == Step::plain) {
        impl_->world.Step(static_cast<float>(dtSeconds), 8, 3);
    } else if (impl_->how == Step::box2d) {
        auto& contacts = const_cast<b2ContactManager&>(impl_->world.GetContactManager());
        contacts.FindNewContacts();
        contacts.Collide();
    } else {
        detail::Box2DWorld::findAndUpdateContacts(impl_->world, impl_->pairs);
    }
}

long long engine::box2d::MirrorWorld::began() const { return impl_->began; }

int engine::box2d::MirrorWorld::differences() const {
    // Floats alone, without padding: the same bits.
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const b2BroadPhase& ours = impl_->world.GetContactManager().m_broadPhase;
    const b2BroadPhase& theirs = impl_->source.broadPhase();
    int n = 0;
    for (const auto& copy : impl_->copies) {
        const b2Body& from = *copy.record->body;
        const b2Body& to = *copy.body;
        bool differs = !same(from.GetTransform(), to.GetTransform()) ||
                       !same(from.GetWorldCenter(), to.GetWorldCenter()) || !same(from.GetAngle(), to.GetAngle());
        const b2Fixture* f = from.GetFixtureList();
        const b2Fixture* g = to.GetFixtureList();
        for (; f && g; f = f->GetNext(), g = g->GetNext()) {
            for (int32 i = 0; i < f->GetShape()->GetChildCount(); ++i) {
                differs = differs || !same(f->GetAABB(i), g->GetAABB(i)) ||
                          !same(theirs.GetFatAABB(detail::proxyOf(*f, i).proxyId),
                                ours.GetFatAABB(detail::proxyOf(*g, i).proxyId));
            }
        }
        n += differs || f || g;
    }
    detail::SameTree tree{&theirs};
    ours.Query(&tree, b2AABB{});
    return n + (tree.same ? 0 : 1);
}

const std::vector<engine::box2d::MirrorWorld::Contact>& engine::box2d::MirrorWorld::contacts() const {
    return impl_->contacts;
}
