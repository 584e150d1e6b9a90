#ifndef STOPRULE_H
#define STOPRULE_H

// When agglomerative merging stops, the same for both engines. Before each
// merge the test value is the least live distance; after the first merge it
// is the smaller of that and the previous merge's distance. The run stops
// once the test value is at least the threshold. Group-average merges need
// not come in rising order, so a merge at or above the threshold can still
// follow right after one below it.
//
// Holds the threshold and the distance of the last merge made, if any.
class StopRule {
public:
    explicit StopRule(double threshold) : threshold_(threshold) {}

    // Whether the run stops before a merge whose least live distance is least.
    bool stopsAt(double least) const {
        const double test = merged_ && last_ < least ? last_ : least;
        return test >= threshold_;
    }
    // A merge was made at this distance.
    void merged(double distance) {
        merged_ = true;
        last_ = distance;
    }

    double threshold() const { return threshold_; }

private:
    double threshold_;
    bool merged_ = false;
    double last_ = 0.0;
};

#endif
