# The curves library (target curves, the cascade's response, the fitter, plots, exports) and
# the REGEDIT4 file that stands in for the registry: pure, natively and under Wine.
mveq_test(curves_test cascade_response_test.cpp target_curve_test.cpp band_fit_test.cpp curve_export_test.cpp)
target_link_libraries(curves_test PRIVATE mveq_curves mveq_host_core)

mveq_test(settings_file_test regedit_file_test.cpp)
target_link_libraries(settings_file_test PRIVATE mveq_settings_file)
