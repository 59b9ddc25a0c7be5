// The program of a layer's wall (tamzo_layer_wall in CMakeLists.txt): it calls nothing, since
// the layer's objects are all linked whatever is called, and each must find what it calls below.
int main() {
    return 0;
}
