<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>KesTarvoAboutDialog</name>
    <message>
        <source>About This Tarvo Application</source>
        <translation>Acerca de esta aplicación de Tarvo</translation>
    </message>
    <message>
        <source>This Tarvo Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sub-Product Name (g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrapped to Two Lines (g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;additional_info&quot;&gt;Additional Information...&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;additional_info&quot;&gt;Información adicional...&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Version: &lt;b&gt;TBD&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver Version: &lt;b&gt;TBD&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current state...</source>
        <translation>Estado actual...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Copyright © %1 Tarvo. All rights reserved.</source>
        <translation>Copyright © %1 Tarvo. Todos los derechos reservados.</translation>
    </message>
    <message>
        <source>Tarvo and Folivane are trademarks of Tarvo, which may be registered in some countries.</source>
        <translation>Tarvo y Folivane son marcas comerciales de Tarvo, que pueden estar registradas en algunos países.</translation>
    </message>
    <message>
        <source>This product</source>
        <translation>Este producto</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Acerca de %1</translation>
    </message>
</context>
<context>
    <name>KesTarvoMoreInfoDialogClass</name>
    <message>
        <source>Additional Information</source>
        <translation>Información adicional</translation>
    </message>
</context>
</TS>
